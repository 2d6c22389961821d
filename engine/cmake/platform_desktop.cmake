# The desktop backend: GLFW 3.3 window, OpenGL ES 3.0 context, device input.
find_package(PkgConfig REQUIRED)
pkg_check_modules(GLFW_GLES REQUIRED IMPORTED_TARGET glfw3 glesv2)
zigzag_engine_module(platform_desktop
  SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/platform/desktop/desktop_platform.cpp
  DEPS engine_core PRIVATE_DEPS PkgConfig::GLFW_GLES)
