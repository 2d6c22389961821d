# The game's scene machines end to end, through the command line.
zigzag_add_test(scene_machines_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_test.cpp LIBS zigzag_runner)

# What the machines put on screen, drawn offscreen (no display needed).
zigzag_add_test(scene_machine_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machine_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)

# The hearts and the store in a real window (Xvfb, xdotool): labelled "window".
zigzag_add_test(scene_machines_window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/scene_machines_window_test.cpp
  LIBS zigzag_runner zigzag_test_x_server
  LABELS window TIMEOUT 60)
add_dependencies(scene_machines_window_test zigzag)

# The store's preview and the legibility of the menu and the store, drawn
# offscreen at phone and desktop shapes.
zigzag_add_test(store_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/store_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
