# cpack -G DEB: the package quorvel of the files cmake/install.cmake and the curses
# module's rule install, under /usr. Its Depends come from dpkg-shlibdeps
# (cmake/package_dependencies.cmake); it has no maintainer scripts, so dpkg -r removes it
# whole. The maintainer is QUORVEL_PACKAGE_MAINTAINER.
set(CPACK_PACKAGE_NAME quorvel)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quorvel")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${QUORVEL_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "bulletin-board door: a menu of other systems, handed off by CORREO.BAT")
set(CPACK_PACKAGE_DESCRIPTION [[
Quorvel is a door for a dial-up or telnet bulletin board. It shows the
caller the board's menu of other systems, takes one key and writes the
one-line batch file CORREO.BAT that the board runs next. It serves the
caller on a serial line, a telnet connection or a socket the board hands
over; quorvel-node runs it for one caller on a Linux board and carries out
the hand-off.]])
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION comm)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/package_dependencies.cmake)
include(CPack)
