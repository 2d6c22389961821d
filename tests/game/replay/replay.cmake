# Replays: the format's reader and writer, the verifier on the game's own
# scene (forged replays), and --record / --replay end to end.
zigzag_add_test(replay_format_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_format_test.cpp LIBS zigzag_replay_format)
zigzag_add_test(replay_verifier_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_verifier_test.cpp LIBS zigzag_replay zigzag_runner TIMEOUT 600)
zigzag_add_test(check_workers_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/check_workers_test.cpp LIBS zigzag_replay_check zigzag_runner TIMEOUT 600)
