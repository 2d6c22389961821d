# State machines declared in scene files: reading, checking, running.
zigzag_add_test(statemachine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/state_machine_test.cpp
  LIBS engine_statemachine engine_runtime)
