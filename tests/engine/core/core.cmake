# The engine core: step order, routines, removal, messages, reload, random,
# stored settings through the engine, animation, scene files and calls of
# named operations.
zigzag_add_test(core_test
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/support.cpp
    ${CMAKE_CURRENT_LIST_DIR}/lifecycle_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/routine_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/removal_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/message_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/reload_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/random_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/settings_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/animator_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/scene_file_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/operation_call_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/object_path_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/answers_test.cpp
  LIBS engine_runtime)
# Number text: the browser build's locale-free parser and printer against the standard library.
zigzag_add_test(number_text_test SOURCES ${CMAKE_CURRENT_LIST_DIR}/number_text_test.cpp LIBS engine_core)
