# The engine core: step order, routines, removal, messages, reload, random,
# stored settings through the engine, animation and scene files.
zigzag_add_test(core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/core_support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_routine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_removal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_reload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_random_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_animator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/core_scene_file_test.cpp
  LIBS engine_core)
# Number text: the browser build's locale-free parser and printer against the standard library.
zigzag_add_test(number_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/number_text_test.cpp LIBS engine_core)
