# Audio: clips (WAV and Ogg Vorbis), the software mixer, and its outputs.
if(EMSCRIPTEN)
  set(ZIGZAG_OPENAL zigzag_web_openal)
else()
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(OPENAL REQUIRED IMPORTED_TARGET openal)
  set(ZIGZAG_OPENAL PkgConfig::OPENAL)
endif()

set(ZIGZAG_AUDIO_DIR "${CMAKE_CURRENT_SOURCE_DIR}/src")
zigzag_engine_module(audio SOURCES
    ${ZIGZAG_AUDIO_DIR}/audio_clip.cpp
    ${ZIGZAG_AUDIO_DIR}/audio_mixer.cpp
    ${ZIGZAG_AUDIO_DIR}/audio_output_openal.cpp
    ${ZIGZAG_AUDIO_DIR}/stb_vorbis_impl.cpp
  PRIVATE_DEPS ${ZIGZAG_OPENAL})
target_include_directories(engine_audio PRIVATE "${STB_INCLUDE_DIR}")
# The decoder is third-party code: its warnings are not ours to fix.
set_source_files_properties(${ZIGZAG_AUDIO_DIR}/stb_vorbis_impl.cpp
  PROPERTIES COMPILE_OPTIONS "-w")
