# The figure, the camera, timed removal, pickups and the built-in player.
zigzag_add_test(player_controller_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_controller_test.cpp LIBS zigzag_game)
zigzag_add_test(camera_follow_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_follow_test.cpp LIBS zigzag_game)
zigzag_add_test(auto_destroy_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/auto_destroy_test.cpp LIBS zigzag_game)
zigzag_add_test(player_run_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/player_run_test.cpp LIBS zigzag_runner TIMEOUT 300)
zigzag_add_test(autoplay_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/autoplay_test.cpp LIBS zigzag_runner TIMEOUT 600)
add_dependencies(autoplay_test zigzag)

# The soak run is long: registered by hand so it carries the "soak" label
# (ctest -L soak), e.g. in the sanitizer build.
add_executable(soak_test ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp)
target_link_libraries(soak_test PRIVATE zigzag_game GTest::gtest GTest::gtest_main)
target_compile_definitions(soak_test PRIVATE ZIGZAG_ASSET_DIR="${ZIGZAG_ASSET_DIR}")
zigzag_warnings(soak_test)
gtest_discover_tests(soak_test DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 3600 LABELS soak)
