# The game's scene in pictures, drawn offscreen (no display needed).
zigzag_add_test(game_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/game_pictures_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
