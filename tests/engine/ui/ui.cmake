# Widget layout against the reference resolution.
zigzag_add_test(layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  LIBS engine_runtime)

# Device input as the game sees it: the shipped input configuration, presses
# at the pointer on and off buttons, hover and pressed looks.
zigzag_add_test(device_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_input_test.cpp
  LIBS engine_runtime)
