# Pieces shared by the tests that run the game in a real window: an X server
# of their own, child processes and waits (the headers beside it are
# header-only and need no library).
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_X11 REQUIRED IMPORTED_TARGET x11)
add_library(zigzag_test_x_server STATIC ${CMAKE_CURRENT_LIST_DIR}/x_server.cpp)
target_include_directories(zigzag_test_x_server PUBLIC ${PROJECT_SOURCE_DIR}/tests)
target_link_libraries(zigzag_test_x_server PUBLIC PkgConfig::TEST_X11)
zigzag_warnings(zigzag_test_x_server)
