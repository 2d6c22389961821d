# Controls, actions, bindings and binding composites.
zigzag_add_test(input_system_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/input_system_test.cpp
  LIBS engine_input)
