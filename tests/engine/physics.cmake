# The physics step and contacts, audio sources on the mixer, and the game's sound manager.
zigzag_add_test(physics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_test.cpp LIBS engine_core)
zigzag_add_test(audio_source_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_source_test.cpp LIBS engine_core)
zigzag_add_test(sound_manager_test
  SOURCES ${CMAKE_SOURCE_DIR}/tests/game/ui/sound_manager_test.cpp LIBS zigzag_game)
