# Services: the link to the game's online service (HTTP or in process), the ad
# layer, the games service and the backend, with their widgets.
file(GLOB ZIGZAG_SERVICES_SOURCES CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/src/services/*.cpp")
zigzag_engine_module(services SOURCES ${ZIGZAG_SERVICES_SOURCES}
  DEPS engine_core engine_net nlohmann_json::nlohmann_json
  PRIVATE_DEPS zigzag_service)
