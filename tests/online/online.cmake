# The online library on its own: its links to the service (the core in
# process on a SQLite file, HTTP to the real routes on a loopback port).
# The game's service components, which use the rest of it, are tested in
# tests/game/services.
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
zigzag_add_test(online_connection_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/service_connection_test.cpp
          ${CMAKE_SOURCE_DIR}/server/http/api_routes.cpp
  LIBS zigzag_online zigzag_service engine_platform PkgConfig::HTTPLIB
  LABELS services)
target_include_directories(online_connection_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/server/http)

zigzag_add_test(online_ad_config_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ad_config_test.cpp
  LIBS zigzag_online)

zigzag_add_test(online_ad_text_wrap_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ad_text_wrap_test.cpp
  LIBS zigzag_online)

zigzag_add_test(online_site_link_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/site_link_test.cpp
  LIBS zigzag_online)

zigzag_add_test(online_games_service_retry_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/games_service_retry_test.cpp
          ${CMAKE_SOURCE_DIR}/server/http/api_routes.cpp
  LIBS zigzag_online zigzag_service engine_platform engine_runtime PkgConfig::HTTPLIB
  LABELS services)
target_include_directories(online_games_service_retry_test PRIVATE ${CMAKE_SOURCE_DIR}/tests ${CMAKE_SOURCE_DIR}/server/http)
