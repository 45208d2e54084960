# What `cmake --install` and `cpack` put into the Debian package: the three
# programs, a desktop entry with its icon and the system file type, the user
# guide, the copyright file and Qt's Russian
# catalogue (loaded from <prefix>/share/norvane/translations). An installed
# program writes its files into the per-user data folder, never beside itself.
include(GNUInstallDirs)

set(norvane_programs norvane-cli)
foreach(program norvane norvane-sim)
  if(TARGET ${program})
    list(APPEND norvane_programs ${program})
  endif()
endforeach()
install(TARGETS ${norvane_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvane.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvane.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/guide/ DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvane/guide)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/norvane)
# The system file type (*.sts) that the desktop entry's MimeType names; the
# desktop's triggers rebuild the type database when the package installs.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/norvane-mime.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        RENAME norvane.xml)

# The program's own data folder; its presence beside bin/ tells the program
# that it is installed (its files then go to the per-user data folder).
install(DIRECTORY DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane)

# Qt's Russian catalogue, as the build machine's Qt has it.
if(TARGET norvane)
  set(qt_translations "")
  if(TARGET Qt6::qmake)
    get_target_property(qmake Qt6::qmake IMPORTED_LOCATION)
    execute_process(COMMAND ${qmake} -query QT_INSTALL_TRANSLATIONS OUTPUT_VARIABLE qt_translations
                    OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
  endif()
  find_file(NORVANE_QTBASE_RU qtbase_ru.qm PATHS ${qt_translations} /usr/share/qt6/translations NO_DEFAULT_PATH)
  if(NORVANE_QTBASE_RU)
    install(FILES ${NORVANE_QTBASE_RU} DESTINATION ${CMAKE_INSTALL_DATADIR}/norvane/translations)
  else()
    message(WARNING "qtbase_ru.qm not found (qt6-translations-l10n): the package's Qt dialogs stay English")
  endif()
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_CONTACT "Norvane developers <norvane@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "PC configurator of a wireless security-and-fire alarm system")
set(CPACK_PACKAGE_DESCRIPTION
    "Norvane edits the configuration of a radio alarm system, writes it into the expanders over RS-232, reads it back, follows the event log and shows state and link quality. Includes norvane-cli and the simulated radio network norvane-sim.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION}.0)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
include(CPack)
