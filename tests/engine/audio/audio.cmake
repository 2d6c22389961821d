# Clips and the mixer, and audio sources on the mixer.
zigzag_add_test(audio_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/mixer_test.cpp
  LIBS engine_audio_mixing engine_driver_openal)
zigzag_add_test(audio_source_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_source_test.cpp LIBS engine_runtime)
