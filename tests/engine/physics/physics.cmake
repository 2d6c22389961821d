# The physics step and contacts.
zigzag_add_test(physics_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/physics_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/allocation_count.cpp
  LIBS engine_runtime)
