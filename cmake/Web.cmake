# The browser build (emscripten): the Debian libraries the engine uses are
# header-only here, so they are made available without letting the host's
# /usr/include (glibc's headers) into the compiler's search path.
set(ZIGZAG_WEB_STAGE "${CMAKE_BINARY_DIR}/web-include")
file(MAKE_DIRECTORY "${ZIGZAG_WEB_STAGE}")
if(NOT EXISTS "${ZIGZAG_WEB_STAGE}/nlohmann")
  file(CREATE_LINK /usr/include/nlohmann "${ZIGZAG_WEB_STAGE}/nlohmann" SYMBOLIC)
endif()
add_library(nlohmann_json::nlohmann_json INTERFACE IMPORTED)
set_target_properties(nlohmann_json::nlohmann_json PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${ZIGZAG_WEB_STAGE}")
# Only stb's own headers live in this folder.
set(STB_INCLUDE_DIR /usr/include/stb)

# Where the files a player downloads are put: the page serves this folder.
set(ZIGZAG_WEB_OUTPUT_DIR "${CMAKE_SOURCE_DIR}/build/web" CACHE PATH "Folder of the browser build's files")

# Exceptions are caught (the scene and settings readers report bad files by
# them) with the browser's own WebAssembly exception handling.
add_compile_options(-fwasm-exceptions)
add_link_options(-fwasm-exceptions)
# Optimised across the libraries at the link: a smaller download (about a
# tenth of the wasm) and calls between the engine's parts inlined.
add_compile_options(-flto)
add_link_options(-flto)
