# The README's and the docs' links and repository paths name what exists.
zigzag_add_test(docs_links_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/docs_links_test.cpp)
target_compile_definitions(docs_links_test PRIVATE ZIGZAG_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
