# cmake --install build --prefix P: the program and the demo server in
# P/bin, the work directory in P/share/koravel/ (the program finds it there
# from P/bin, by its application's compact name), the generated demo world
# inside it, so the installed client needs no --demo-data, and the desktop
# entry with its icon. The program writes only below the per-user directory.
set(ZARET_COMPACT_NAME koravel)
install(TARGETS zaret zaret-demo-server RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION share/${ZARET_COMPACT_NAME})
install(DIRECTORY ${ZARET_DEMO_DATA}/ DESTINATION share/${ZARET_COMPACT_NAME})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zaret.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zaret.png DESTINATION share/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zaret.svg DESTINATION share/icons/hicolor/scalable/apps)

# cmake --build build --target uninstall: removes what the last install
# listed, and the folders of the work directory it leaves empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -DWORK_DIR=share/${ZARET_COMPACT_NAME} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  USES_TERMINAL)
