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
