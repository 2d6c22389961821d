# The code the game and the server share: the command-line reader and where
# an installed program finds its files.
zigzag_add_test(command_line_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/command_line_test.cpp LIBS zigzag_common)
zigzag_add_test(install_dirs_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/install_dirs_test.cpp LIBS zigzag_common)
