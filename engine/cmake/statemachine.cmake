# State machines declared in scene files: reading and checking them, running them.
file(GLOB ZIGZAG_STATEMACHINE_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/statemachine/*.cpp")
zigzag_engine_module(statemachine SOURCES ${ZIGZAG_STATEMACHINE_SOURCES} DEPS engine_core)
