# The platform's HTTP client against a loopback server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
zigzag_add_test(http_client_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/http_client_test.cpp
  LIBS engine_platform engine_net PkgConfig::HTTPLIB
  LABELS services)
