# The offscreen backend: EGL with no display, drawing into a framebuffer object.
find_package(PkgConfig REQUIRED)
pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
zigzag_engine_module(platform_offscreen SOURCES
    ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/offscreen/platform_offscreen.cpp
  DEPS engine_render_gles3 PRIVATE_DEPS PkgConfig::EGL)
