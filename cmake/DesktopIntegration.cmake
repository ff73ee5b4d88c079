# What makes the installed program a desktop application on Linux: its
# desktop entry (menus, "Open with"), its AppStream metainfo (software
# centres), its icons in the hicolor theme, the context menu entries of the
# file managers that read them from files (KDE's and Nemo), its licence and
# its changelog, all named by MORVANE_APP_ID. Expects GNUInstallDirs and Icons.cmake to be included.

set(MORVANE_DESKTOP_FILE ${CMAKE_BINARY_DIR}/share/applications/${MORVANE_APP_ID}.desktop)
set(MORVANE_METAINFO_FILE ${CMAKE_BINARY_DIR}/share/metainfo/${MORVANE_APP_ID}.metainfo.xml)
configure_file(resources/morvane.desktop.in ${MORVANE_DESKTOP_FILE} @ONLY)
configure_file(resources/morvane.metainfo.xml.in ${MORVANE_METAINFO_FILE} @ONLY)
install(FILES ${MORVANE_DESKTOP_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${MORVANE_METAINFO_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)

# "Rewrite with Morvane" on a file: a KDE service menu (Dolphin, Konqueror)
# and a Nemo action, each where its file manager looks for them. GNOME Files
# reads no such files; "Open With" is the way there.
set(MORVANE_SERVICE_MENU_FILE ${CMAKE_BINARY_DIR}/share/kio/servicemenus/${MORVANE_APP_ID}.desktop)
set(MORVANE_NEMO_ACTION_FILE ${CMAKE_BINARY_DIR}/share/nemo/actions/${MORVANE_APP_ID}.nemo_action)
configure_file(resources/morvane.servicemenu.desktop.in ${MORVANE_SERVICE_MENU_FILE} @ONLY)
configure_file(resources/morvane.nemo_action.in ${MORVANE_NEMO_ACTION_FILE} @ONLY)
install(FILES ${MORVANE_SERVICE_MENU_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/kio/servicemenus)
install(FILES ${MORVANE_NEMO_ACTION_FILE} DESTINATION ${CMAKE_INSTALL_DATADIR}/nemo/actions)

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
