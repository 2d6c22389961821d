# The script reader.
zigzag_add_test(script_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/script_test.cpp LIBS engine_script engine_driver_posix)
