# cmake --install build --prefix P: the program and the demo server in
# P/bin, the work directory in P/share/games/zaret/ (the program finds it
# there from P/bin, by its application's compact name), the generated demo
# world inside it, so the installed client needs no --demo-data, and the
# desktop entry with its icon. The program writes only below the per-user
# folder ($XDG_DATA_HOME/zaret/), which for the prefix ~/.local lies beside
# the installed data, not in it.
set(ZARET_COMPACT_NAME zaret)
set(ZARET_WORK_DIR share/games/${ZARET_COMPACT_NAME})
install(TARGETS zaret zaret-demo-server RUNTIME DESTINATION bin)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/data/ DESTINATION ${ZARET_WORK_DIR})
install(DIRECTORY ${ZARET_DEMO_DATA}/ DESTINATION ${ZARET_WORK_DIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zaret.desktop DESTINATION share/applications)
install(FILES ${PROJECT_SOURCE_DIR}/data/images/zaret.png DESTINATION share/icons/hicolor/48x48/apps)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/zaret.svg DESTINATION share/icons/hicolor/scalable/apps)

# cmake --build build --target uninstall: removes what the last install
# listed, and the folders of the work directory it leaves empty.
add_custom_target(uninstall
  COMMAND ${CMAKE_COMMAND} -DMANIFEST=${CMAKE_BINARY_DIR}/install_manifest.txt
    -DWORK_DIR=${ZARET_WORK_DIR} -P ${PROJECT_SOURCE_DIR}/cmake/Uninstall.cmake
  USES_TERMINAL)
