# The run's spine: global values, the game manager, the path generator and the
# tiles. The unit tests build the spine's own sources over the engine alone,
# so they need no other part of the game.
set(ZIGZAG_SPINE_SOURCES
  ${PROJECT_SOURCE_DIR}/game/run/GlobalValue.cpp
  ${PROJECT_SOURCE_DIR}/game/run/GameManager.cpp
  ${PROJECT_SOURCE_DIR}/game/run/GameState.cpp
  ${PROJECT_SOURCE_DIR}/game/run/CreatePlatform.cpp
  ${PROJECT_SOURCE_DIR}/game/run/Platform.cpp
  ${PROJECT_SOURCE_DIR}/game/run/register_run.cpp
  ${PROJECT_SOURCE_DIR}/game/run/RunRecord.cpp
  ${PROJECT_SOURCE_DIR}/game/run/DailyRun.cpp
  ${PROJECT_SOURCE_DIR}/game/shared/SceneEvents.cpp
  ${PROJECT_SOURCE_DIR}/game/shared/StoredSettings.cpp ${PROJECT_SOURCE_DIR}/game/shared/GameWorld.cpp)
foreach(spine_test IN ITEMS game_manager_test path_generator_test path_tile_test)
  zigzag_add_test(${spine_test}
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/${spine_test}.cpp ${ZIGZAG_SPINE_SOURCES}
    LIBS engine_runtime zigzag_replay_format TIMEOUT 300)
  target_include_directories(${spine_test} PRIVATE ${PROJECT_SOURCE_DIR}/game ${PROJECT_SOURCE_DIR}/server/core/include)
endforeach()

# The game's own scene, end to end through the command-line runner.
zigzag_add_test(spine_scene_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spine_scene_test.cpp LIBS zigzag_runner TIMEOUT 300)

# How the run feels on the game's own scene (tap window after a wall, load chimes).
zigzag_add_test(feel_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/feel_test.cpp LIBS zigzag_runner TIMEOUT 300)

# A watched loss on pictures: the last tap's mark and the fall.
zigzag_add_test(replay_watch_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_watch_pictures_test.cpp LIBS zigzag_runner TIMEOUT 300)
target_include_directories(replay_watch_pictures_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support "${STB_INCLUDE_DIR}")

# A kept run watched in a real window: Watch, "f" and Back by real input.
zigzag_add_test(replay_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/replay_window_test.cpp
  LIBS zigzag_runner zigzag_test_x_server
  LABELS window TIMEOUT 120)
add_dependencies(replay_window_test zigzag)
