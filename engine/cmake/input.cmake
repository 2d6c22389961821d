# Input: controls, actions, bindings and binding composites. Stands alone.
zigzag_engine_module(input SOURCES ${CMAKE_CURRENT_SOURCE_DIR}/src/input_system.cpp ${CMAKE_CURRENT_SOURCE_DIR}/src/device_controls.cpp)
