# The game's scene machines end to end, through the command line.
zigzag_add_test(scene_machines_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_test.cpp LIBS zigzag_runner)

# What the machines put on screen, drawn offscreen (no display needed).
zigzag_add_test(scene_machine_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machine_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
target_include_directories(scene_machine_pictures_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
