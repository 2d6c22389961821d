# Menus and HUD, the sound manager, the wallet, and the curved world.
zigzag_add_test(sound_manager_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/sound_manager_test.cpp LIBS zigzag_game)

# The bend drivers need nothing of the game, so their sources are compiled in
# directly and the tests do not wait on the rest of it.
zigzag_add_test(curved_world_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../world/curve_controller_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/../world/curved_controls_test.cpp
          ${CMAKE_SOURCE_DIR}/game/world/CurveController.cpp
          ${CMAKE_SOURCE_DIR}/game/world/CurvedControls.cpp
  LIBS engine_runtime)
target_include_directories(curved_world_test PRIVATE ${CMAKE_SOURCE_DIR}/game)

zigzag_add_test(wallet_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/../wallet/coins_save_test.cpp
  LIBS zigzag_game)

zigzag_add_test(menu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/gui_manager_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/small_behaviours_test.cpp

  LIBS zigzag_runner)

# The menu with a gamepad, its events through the input sink, drawn offscreen.
zigzag_add_test(pad_menu_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/pad_menu_test.cpp
  LIBS zigzag_runner TIMEOUT 300)
