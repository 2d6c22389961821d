# The installed game: installed into a temporary prefix, moved, and played
# from there with the source tree out of reach.
if(NOT EMSCRIPTEN)
  add_test(NAME Install.MovedPrefixPlaysALevel
    COMMAND ${CMAKE_CURRENT_LIST_DIR}/install_test.sh "${CMAKE_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
  set_tests_properties(Install.MovedPrefixPlaysALevel PROPERTIES TIMEOUT 300 LABELS install)
endif()
