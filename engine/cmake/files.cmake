# Files: whole files read from outside, regular files only, with a size limit per kind.
zigzag_engine_module(files SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/files.cpp)
