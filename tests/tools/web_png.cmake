# The browser's copies of the pictures and the font atlas (tools/web_png.py,
# run by the web build): the same pixels as the game's decoder reads them,
# and an atlas the game takes for the bake of the cut font.
find_package(Python3 COMPONENTS Interpreter REQUIRED)
find_program(ZIGZAG_TEST_PYFTSUBSET pyftsubset)
zigzag_add_test(web_png_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/web_png_test.cpp
  LIBS engine_render)
target_include_directories(web_png_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/render "${STB_INCLUDE_DIR}")
target_compile_definitions(web_png_test PRIVATE
  ZIGZAG_PYTHON3="${Python3_EXECUTABLE}" ZIGZAG_WEB_PNG="${PROJECT_SOURCE_DIR}/tools/web_png.py"
  ZIGZAG_PYFTSUBSET="$<IF:$<BOOL:${ZIGZAG_TEST_PYFTSUBSET}>,${ZIGZAG_TEST_PYFTSUBSET},>")
