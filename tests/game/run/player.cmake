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

# The soak run is long: it carries the "soak" label (ctest -L soak), e.g. in
# the sanitizer build.
zigzag_add_test(soak_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/soak_test.cpp LIBS zigzag_game TIMEOUT 3600 LABELS soak)
zigzag_add_test(camera_frame_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/camera_frame_test.cpp LIBS zigzag_game TIMEOUT 300)
