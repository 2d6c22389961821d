# The game's scene machines end to end, through the command line.
zigzag_add_test(scene_machines_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_test.cpp LIBS zigzag_runner)
