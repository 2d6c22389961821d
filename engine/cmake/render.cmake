# Render: what the renderer computes on the processor (views, the curved
# world's bend, meshes, the font atlas), and the OpenGL ES 3.0 renderer over it.
set(ZIGZAG_RENDER_DIR "${CMAKE_CURRENT_SOURCE_DIR}/src/render")
zigzag_engine_module(render SOURCES
    ${ZIGZAG_RENDER_DIR}/view.cpp
    ${ZIGZAG_RENDER_DIR}/mesh_data.cpp
    ${ZIGZAG_RENDER_DIR}/font_atlas.cpp
    ${ZIGZAG_RENDER_DIR}/stb_truetype_impl.cpp
  DEPS engine_core)
target_include_directories(engine_render PRIVATE "${STB_INCLUDE_DIR}")

find_package(PkgConfig REQUIRED)
pkg_check_modules(GLESV2 REQUIRED IMPORTED_TARGET glesv2)
zigzag_engine_module(render_gles3 SOURCES
    ${ZIGZAG_RENDER_DIR}/gles3/scene_renderer.cpp
    ${ZIGZAG_RENDER_DIR}/gles3/gl_program.cpp
    ${ZIGZAG_RENDER_DIR}/gles3/stb_image_impl.cpp
  DEPS engine_render PkgConfig::GLESV2)
target_include_directories(engine_render_gles3 PRIVATE "${STB_INCLUDE_DIR}")
# Third-party code: its warnings are not ours to fix.
set_source_files_properties(${ZIGZAG_RENDER_DIR}/stb_truetype_impl.cpp ${ZIGZAG_RENDER_DIR}/gles3/stb_image_impl.cpp
  PROPERTIES COMPILE_OPTIONS "-w")
