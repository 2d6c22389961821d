# The game's scene in pictures, drawn offscreen (no display needed).
zigzag_add_test(game_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
# The run's view through the command line: the state dump's window positions
# against the screenshot's pixels.
zigzag_add_test(view_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)

# The interface read at a glance: HUD sizes and contrast, the banner's strip,
# the screens that end a run, at phone and desktop shapes.
zigzag_add_test(readable_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/readable_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
