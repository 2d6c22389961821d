# The command line end to end: bad files and arguments, how runs end,
# determinism, the trace and the state dump.
zigzag_add_test(runner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/runner_test.cpp LIBS zigzag_runner)
