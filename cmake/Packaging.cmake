# `cpack` in a build folder makes the Debian package morvane_<version>_<arch>.deb
# of what `cmake --install` installs, for /usr.

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME morvane)
# The product's three numbers; the fourth numbers Windows builds only.
set(CPACK_PACKAGE_VERSION ${MORVANE_PRODUCT_VERSION})
set(CPACK_PACKAGE_VENDOR "${MORVANE_PUBLISHER}")
set(CPACK_PACKAGE_CONTACT "The Morvane developers <developers@morvane.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_SOURCE_DIR}/LICENSE)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The Qt libraries and the C++ runtime, with the versions the binaries need,
# as dpkg-shlibdeps finds them.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Qt's Wayland platform is a plugin, which dpkg-shlibdeps cannot see;
# without it a Wayland session gets the window through XWayland.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS qt6-wayland)
# The long description; the summary line is the project's description.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "Morvane rewrites one file in place with one of four byte transforms, each
its own inverse: Invert, Cycle (swaps the halves of every byte), RC4 with a
typed password, and XOR with a key file. Running the same command again
restores the file. It comes as a window (morvane) and as a command-line
program (morvane-cli) on the same engine.
.
RC4 and XOR here hide a file from a casual look; they do not protect a
secret.")

include(CPack)
