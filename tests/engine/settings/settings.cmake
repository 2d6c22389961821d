# The stored settings, and the writer program that its kill test
# starts and kills over and over.
add_executable(settings_writer ${CMAKE_CURRENT_LIST_DIR}/settings_writer_main.cpp)
target_link_libraries(settings_writer PRIVATE engine_settings)
zigzag_warnings(settings_writer)

zigzag_add_test(settings_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
  LIBS engine_settings
  TIMEOUT 60)
target_compile_definitions(settings_test PRIVATE
  ZIGZAG_SETTINGS_WRITER="$<TARGET_FILE:settings_writer>")
add_dependencies(settings_test settings_writer)
