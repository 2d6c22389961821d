# Advertising, leaderboards and achievements, and the backend start-up, on
# the real service layers (worker threads, the service core in process).
zigzag_add_test(services_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/google_ad_system_test.cpp
  LIBS zigzag_game
  LABELS services)
target_include_directories(services_test PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
