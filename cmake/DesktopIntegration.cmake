# What makes the installed program a desktop application on Linux: its
# desktop entry (menus, "Open with"), its AppStream metainfo (software
# centres), its icons in the hicolor theme, its licence and its changelog,
# all named by MORVANE_APP_ID. Expects GNUInstallDirs and Icons.cmake to be included.

set(MORVANE_DESKTOP_FILE ${CMAKE_BINARY_DIR}/share/applications/${MORVANE_APP_ID}.desktop)
set(MORVANE_METAINFO_FILE ${CMAKE_BINARY_DIR}/share/metainfo/${MORVANE_APP_ID}.metainfo.xml)
configure_file(resources/morvane.desktop.in ${MORVANE_DESKTOP_FILE} @ONLY)
configure_file(resources/morvane.metainfo.xml.in ${MORVANE_METAINFO_FILE} @ONLY)
install(FILES ${MORVANE_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORVANE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

foreach(size IN LISTS MORVANE_ICON_SIZES)
    install(FILES ${MORVANE_ICON_DIR}/morvane-${size}.png
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
        RENAME ${MORVANE_APP_ID}.png)
endforeach()
install(FILES ${MORVANE_ICON_SVG} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps
    RENAME ${MORVANE_APP_ID}.svg)

# The licence in Debian's machine-readable copyright format, where MIT goes
# by the name Expat: the text indented by one space, blank lines as " .".
file(READ ${CMAKE_SOURCE_DIR}/LICENSE licence_text)
string(STRIP "${licence_text}" licence_text)
string(REGEX REPLACE "\n\n" "\n.\n" licence_text "${licence_text}")
string(REGEX REPLACE "\n" "\n " licence_text "${licence_text}")
file(WRITE ${CMAKE_BINARY_DIR}/doc/copyright
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: Morvane\n"
    "Source: ${PROJECT_HOMEPAGE_URL}\n"
    "\n"
    "Files: *\n"
    "Copyright: 2026 The Morvane developers\n"
    "License: Expat\n"
    " ${licence_text}\n")
# Where Debian looks for it: named by the package, not by the project.
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
# Beside it the package's history, in Debian's changelog format and
# compressed as Debian wants it; its first entry is the project's version.
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND gzip -9n -c ${CMAKE_SOURCE_DIR}/docs/changelog > ${CMAKE_BINARY_DIR}/doc/changelog.gz
    DEPENDS ${CMAKE_SOURCE_DIR}/docs/changelog VERBATIM)
add_custom_target(package_changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
install(FILES ${CMAKE_BINARY_DIR}/doc/changelog.gz DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/morvane)
