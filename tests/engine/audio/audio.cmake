# Clips and the mixer, and audio sources on the mixer.
zigzag_add_test(audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/allocation_count.cpp
  LIBS engine_audio_mixing engine_driver_openal)
zigzag_add_test(audio_source_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_source_test.cpp LIBS engine_runtime)
if(NOT EMSCRIPTEN)
  zigzag_add_test(openal_backends_test
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/openal_backends_test.cpp
    LIBS engine_driver_openal)
  target_include_directories(openal_backends_test PRIVATE ${CMAKE_SOURCE_DIR}/engine/src/drivers/openal)
endif()
# The browser's sound feed (portable: it runs here as in the page).
zigzag_add_test(web_audio_feed_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/block_feed_test.cpp ${PROJECT_SOURCE_DIR}/tests/support/allocation_count.cpp
  LIBS engine_driver_webaudio engine_audio_mixing)
# ... and its player on the audio thread, run in node on a stand-in for the
# AudioWorklet scope.
find_program(ZIGZAG_NODE node)
if(ZIGZAG_NODE)
  add_test(NAME WebAudio.MixPlayer COMMAND ${ZIGZAG_NODE} --test ${CMAKE_CURRENT_LIST_DIR}/mix_player_test.mjs)
endif()
