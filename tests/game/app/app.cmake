# The command line end to end: bad files and arguments, how runs end,
# determinism, the trace and the state dump; and the options reader.
zigzag_add_test(runner_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/runner_test.cpp LIBS zigzag_runner)
# The screenshots are read back with stb_image (built into the renderer).
target_include_directories(runner_test PRIVATE "${STB_INCLUDE_DIR}")
zigzag_add_test(run_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_options_test.cpp LIBS zigzag_runner)
