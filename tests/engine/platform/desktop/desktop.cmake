# The desktop backend in a real window on an X server the tests start
# themselves (Xvfb), driven by xdotool: labelled "window".
find_package(PkgConfig REQUIRED)
pkg_check_modules(TEST_X11 REQUIRED IMPORTED_TARGET x11)
zigzag_add_test(window_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/window_test.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_support.cpp
  LIBS zigzag_runner PkgConfig::TEST_X11
  LABELS window TIMEOUT 60)
add_dependencies(window_test zigzag)

# What the sound device really plays, through OpenAL Soft's wave backend.
zigzag_add_test(sound_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_test.cpp ${CMAKE_CURRENT_LIST_DIR}/desktop_support.cpp
  LIBS PkgConfig::TEST_X11
  LABELS window sound TIMEOUT 60)
add_dependencies(sound_test zigzag)
