# The renderer: what it computes on the processor (view, bend, meshes,
# material pictures), and pictures drawn by the
# offscreen backend (EGL with no display, so they run in CI).
zigzag_add_test(render_data_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/view_test.cpp ${CMAKE_CURRENT_LIST_DIR}/mesh_data_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/material_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picture_decode_test.cpp
    ${CMAKE_CURRENT_LIST_DIR}/font_atlas_test.cpp ${CMAKE_CURRENT_LIST_DIR}/picture_look_test.cpp
  LIBS engine_render engine_driver_posix)
target_include_directories(render_data_test PRIVATE ${PROJECT_SOURCE_DIR}/engine/src/render "${STB_INCLUDE_DIR}")
zigzag_add_test(render_pictures_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/renderer_test.cpp
  LIBS engine_platform_offscreen engine_runtime TIMEOUT 300)
