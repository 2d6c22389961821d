# The game's scene machines end to end, through the command line.
zigzag_add_test(scene_machines_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_test.cpp LIBS zigzag_runner)

# What the machines put on screen, drawn offscreen (no display needed).
zigzag_add_test(scene_machine_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machine_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
target_include_directories(scene_machine_pictures_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)

# The hearts and the store in a real window (Xvfb, xdotool): labelled "window".
zigzag_add_test(scene_machines_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_window_test.cpp
          ${PROJECT_SOURCE_DIR}/tests/engine/platform/desktop/desktop_support.cpp
  LIBS zigzag_runner PkgConfig::TEST_X11
  LABELS window TIMEOUT 60)
target_include_directories(scene_machines_window_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/engine/platform/desktop)
add_dependencies(scene_machines_window_test zigzag)
