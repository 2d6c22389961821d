# The input system, and the game's composite on top of it. The composite's
# source is compiled in directly so its test does not wait on the whole game.
zigzag_add_test(input_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_system_test.cpp
  LIBS engine_input)

zigzag_add_test(custom_composite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../game/input/custom_composite_test.cpp
          ${CMAKE_SOURCE_DIR}/game/input/CustomComposite.cpp
  LIBS engine_input)
target_include_directories(custom_composite_test PRIVATE ${CMAKE_SOURCE_DIR}/game)

# Device input as the game sees it: the shipped input configuration, presses
# at the pointer on and off buttons, hover and pressed looks.
zigzag_add_test(device_input_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/device_input_test.cpp
  LIBS engine_core)
