# Stages the page around the built game in OUT_DIR (cmake -P, after the link):
# index.html learns the sizes of the files it loads (for its progress bar),
# and the service worker the files it keeps offline and a version made from
# their contents, so that a new build replaces the offline copy.
foreach(var PAGE_DIR SITE_DIR OUT_DIR AUDIO_WORKLET)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "stage_page.cmake: ${var} is not set")
  endif()
endforeach()

file(SIZE "${OUT_DIR}/zigzag.wasm" wasm_size)
file(SIZE "${OUT_DIR}/zigzag.data" data_size)
file(SIZE "${OUT_DIR}/zigzag.js" js_size)
set(ZIGZAG_WEB_SIZES "{ \"zigzag.wasm\": ${wasm_size}, \"zigzag.data\": ${data_size}, \"zigzag.js\": ${js_size} }")
configure_file("${PAGE_DIR}/index.html" "${OUT_DIR}/index.html" @ONLY)

# The offline copy holds what the page itself loads; the large icons and the
# screenshot are read by the browser only when the game is installed, and the
# game's about page only when the menu's web button opens it.
set(offline manifest.webmanifest icons/icon-192.png)
set(static ${offline} icons/icon-512.png icons/icon-maskable-512.png screenshots/menu.png)
foreach(f IN LISTS static)
  configure_file("${PAGE_DIR}/${f}" "${OUT_DIR}/${f}" COPYONLY)
endforeach()
configure_file("${SITE_DIR}/about.html" "${OUT_DIR}/about.html" COPYONLY)
# The sound's AudioWorklet module: the game loads it once the first frame is shown.
configure_file("${AUDIO_WORKLET}" "${OUT_DIR}/audio-worklet.js" COPYONLY)

set(files index.html zigzag.js zigzag.wasm zigzag.data audio-worklet.js ${offline})
set(digests "")
set(ZIGZAG_WEB_FILES "'./'")
foreach(f IN LISTS files)
  file(SHA256 "${OUT_DIR}/${f}" digest)
  string(APPEND digests "${f} ${digest}\n")
  string(APPEND ZIGZAG_WEB_FILES ", '${f}'")
endforeach()
string(SHA256 version "${digests}")
string(SUBSTRING "${version}" 0 16 ZIGZAG_WEB_VERSION)
configure_file("${PAGE_DIR}/sw.js" "${OUT_DIR}/sw.js" @ONLY)
