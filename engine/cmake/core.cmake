# Core: scenes, objects, components, the registry, routines, the frame loop.
file(GLOB ZIGZAG_CORE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/core/*.cpp")
zigzag_engine_module(core SOURCES ${ZIGZAG_CORE_SOURCES}
  DEPS nlohmann_json::nlohmann_json engine_files engine_settings engine_audio engine_input engine_script)
