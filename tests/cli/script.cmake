# Command-line options and the script reader.
zigzag_add_test(run_options_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/run_options_test.cpp LIBS engine_script)
zigzag_add_test(script_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_test.cpp LIBS engine_script)
