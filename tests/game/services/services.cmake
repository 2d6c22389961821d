# Advertising, leaderboards and achievements, and the backend start-up, on
# the real service layers (worker threads, the service core in process or
# behind its HTTP routes on a loopback port).
find_package(PkgConfig REQUIRED)
pkg_check_modules(HTTPLIB REQUIRED IMPORTED_TARGET cpp-httplib)
zigzag_add_test(services_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/google_ad_system_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/leaderboard_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/backend_init_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/services_reload_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/hostile_answers_test.cpp
          ${CMAKE_SOURCE_DIR}/server/http/api_routes.cpp
  LIBS zigzag_game zigzag_service PkgConfig::HTTPLIB
  LABELS services)
target_include_directories(services_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support ${CMAKE_SOURCE_DIR}/server/http)

zigzag_add_test(services_cli_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_cli_test.cpp
  LIBS zigzag_runner)
target_include_directories(services_cli_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)

# Pictures of the game's scene drawn offscreen, read back with stb_image
# (built into the renderer).
# A creative from zigzag-server itself (a JPEG catalogue) among them.
zigzag_add_test(services_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/services_pictures_test.cpp
  LIBS zigzag_runner service_test_support)
target_include_directories(services_pictures_test PRIVATE "${STB_INCLUDE_DIR}")
add_dependencies(services_pictures_test zigzag-server)

# The services' screens and a full-screen ad drawn offscreen at phone shapes.
zigzag_add_test(screens_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/screens_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)

# The daily run from the menu, its board and its button on a picture.
zigzag_add_test(daily_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/daily_run_test.cpp
  LIBS zigzag_runner)
target_include_directories(daily_run_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support "${STB_INCLUDE_DIR}")

# Runs watched from the leaderboard and by id, and the daily run's day under --epoch.
zigzag_add_test(watch_from_board_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/watch_from_board_test.cpp
  LIBS zigzag_runner zigzag_service TIMEOUT 600)
target_include_directories(watch_from_board_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
