# Widget layout against the reference resolution.
zigzag_add_test(layout_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/layout_test.cpp
  LIBS engine_ui)
