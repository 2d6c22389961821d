zigzag_engine_module(script SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/run_options.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/script.cpp DEPS engine_files)
