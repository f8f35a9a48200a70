# SPDX-License-Identifier: MIT
# The Debian package: `cpack -G DEB` in a build folder (or `./setup.sh
# package`) makes cutcube_VERSION_ARCH.deb from what `cmake --install` puts
# under /usr, with its dependencies found by dpkg-shlibdeps.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME cutcube)
set(CPACK_PACKAGE_VENDOR "The cutcube developers")
set(CPACK_PACKAGE_CONTACT "The cutcube developers <cutcube@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "wireframe cube with a corner cut away, turned from the keyboard")
set(CPACK_PACKAGE_DESCRIPTION
    "cutcube shows a cube with one corner cut away as a wireframe in parallel
projection and lets you work it from the keyboard: the arrow keys turn the
solid, F2 and F3 zoom, F4 and F5 change the two view angles, F1 steps the
colour and Esc ends. It re-creates a DOS-era PC program pixel for pixel, with
the original's 16-bit integer and single-precision arithmetic.

It opens a window on an X11 or Wayland desktop, and draws in braille or block
characters in a text terminal where there is no desktop, over ssh for one.

The package also carries cutcube-headless, the same program on an in-memory
display, which reads its keys from standard input and writes what it draws as
PNG pictures or as a trace of every pixel, for scripts and tests.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# Whatever the umask of the one who builds it.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${PROJECT_BINARY_DIR}/packaging/changelog @ONLY)
set(CPACK_CUTCUBE_CHANGELOG ${PROJECT_BINARY_DIR}/packaging/changelog)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/packaging/debian.cmake)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
                                                WORLD_READ WORLD_EXECUTE)
include(CPack)
