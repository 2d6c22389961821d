zigzag_engine_module(settings SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/settings_store.cpp DEPS nlohmann_json::nlohmann_json engine_files)
