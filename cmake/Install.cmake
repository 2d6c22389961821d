# What `cmake --install` puts where (GNU layout under the prefix):
#   bin/zigzag, bin/zigzag-server            the game and its online service
#   lib/zigzag/zigzag_embedded_service.so    the service core the game runs in
#                                            process (opened at its first call)
#   share/zigzag/                            the assets both read (found relative
#                                            to bin/, so the tree can be moved);
#                                            the font's licence stays beside it
#   share/applications/zigzag.desktop        the desktop menu entry
#   share/icons/hicolor/512x512/apps/zigzag.png
#   share/doc/zigzag/LICENSE                 the project's licence
install(TARGETS zigzag RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS zigzag_embedded_service LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/zigzag)
if(TARGET zigzag-server)
  install(TARGETS zigzag-server RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
# The READMEs of the asset folders say how their files were made: no use at run time.
install(DIRECTORY "${ZIGZAG_ASSET_DIR}/" DESTINATION ${ZIGZAG_INSTALL_DATADIR}
  PATTERN "README.md" EXCLUDE)
install(FILES "${PROJECT_SOURCE_DIR}/game/desktop/zigzag.desktop" DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
# The icon is the browser build's, drawn by tools/make_pictures.cpp.
install(FILES "${PROJECT_SOURCE_DIR}/game/web/page/icons/icon-512.png"
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/512x512/apps RENAME zigzag.png)
install(FILES "${PROJECT_SOURCE_DIR}/LICENSE" DESTINATION ${CMAKE_INSTALL_DOCDIR})
