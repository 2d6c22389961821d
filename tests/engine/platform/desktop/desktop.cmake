# The desktop backend in a real window on an X server the tests start
# themselves (Xvfb), driven by xdotool: labelled "window".
zigzag_add_test(window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp
  LIBS zigzag_runner zigzag_test_x_server
  LABELS window TIMEOUT 60)
add_dependencies(window_test zigzag)

# The engine's start on a real window: the renderer made beside the scene.
zigzag_add_test(window_engine_start_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/engine_start_test.cpp
  LIBS engine_platform_desktop engine_runtime zigzag_test_x_server
  LABELS window TIMEOUT 60)

# What the sound device really plays, through OpenAL Soft's wave backend.
zigzag_add_test(sound_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp
  LIBS zigzag_test_x_server
  LABELS window sound TIMEOUT 60)
add_dependencies(sound_test zigzag)
