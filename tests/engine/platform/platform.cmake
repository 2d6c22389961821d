# Links handed to the system's handler.
zigzag_add_test(link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/link_test.cpp
  LIBS engine_runtime engine_driver_posix)
# The engine as the sink of a backend's device events.
zigzag_add_test(event_sink_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/event_sink_test.cpp
  LIBS engine_runtime)
