# Core: scenes, objects, components, the registry, routines, the frame loop.
file(GLOB ZIGZAG_CORE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/core/*.cpp")
if(EMSCRIPTEN)
  # The browser opens links itself (see the web backend).
  list(FILTER ZIGZAG_CORE_SOURCES EXCLUDE REGEX "platform_desktop_link\\.cpp$")
endif()
zigzag_engine_module(core SOURCES ${ZIGZAG_CORE_SOURCES}
  DEPS nlohmann_json::nlohmann_json engine_settings engine_audio engine_input engine_script)
