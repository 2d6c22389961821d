# The game's binding composite. Its source is compiled in directly so its test
# does not wait on the whole game.
zigzag_add_test(custom_composite_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/custom_composite_test.cpp
          ${PROJECT_SOURCE_DIR}/game/input/CustomComposite.cpp
  LIBS engine_input)
target_include_directories(custom_composite_test PRIVATE ${PROJECT_SOURCE_DIR}/game)
