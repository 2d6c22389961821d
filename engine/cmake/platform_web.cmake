# The browser backend: only in the web build. Its JavaScript half (the
# persistent store) and the browser libraries it needs go with it into every
# program that links it.
if(EMSCRIPTEN)
  set(ZIGZAG_PLATFORM_WEB_DIR "${CMAKE_CURRENT_SOURCE_DIR}/src/platform/web")
  zigzag_engine_module(platform_web SOURCES ${ZIGZAG_PLATFORM_WEB_DIR}/platform_web.cpp
    DEPS engine_core PRIVATE_DEPS zigzag_web_openal)
  target_link_options(engine_platform_web INTERFACE
    "SHELL:--pre-js ${ZIGZAG_PLATFORM_WEB_DIR}/web_storage.pre.js"
    -lidbfs.js -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2)
  set_property(TARGET engine_platform_web APPEND PROPERTY INTERFACE_LINK_DEPENDS
    "${ZIGZAG_PLATFORM_WEB_DIR}/web_storage.pre.js")
endif()
