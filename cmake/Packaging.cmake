# Where `cmake --install` puts the program, its manual page and its documents, and the Debian package
# that CPack makes of the same files.
include(GNUInstallDirs)
set(TALVEN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/talven-sort)

configure_file(${CMAKE_SOURCE_DIR}/doc/talven-sort.1.in ${CMAKE_BINARY_DIR}/talven-sort.1 @ONLY)
install(TARGETS talven-sort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/talven-sort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/copyright ${CMAKE_SOURCE_DIR}/doc/changelog
        DESTINATION ${TALVEN_DOC_DIR})

set(TALVEN_PACKAGE_MAINTAINER "TALVEN SORT developers <developers@talven-sort.invalid>"
    CACHE STRING "The maintainer named in the Debian package")
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME talven-sort)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${TALVEN_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "interactive sort utility for a 25-row text screen")
set(CPACK_PACKAGE_DESCRIPTION
    "TALVEN SORT asks for an input file and an output at two prompts, loads
up to 5000 entries of a text file (items separated by commas and CR LF
line ends, at most 255 characters), sorts them in ascending order of their
bytes and writes them to a file, a printer or the screen. It also works
from a pipe.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
# The staging script strips the program as the distribution does.
set(CPACK_STRIP_FILES OFF)
set(CPACK_TALVEN_STRIP ${CMAKE_STRIP})
set(CPACK_TALVEN_SOURCE_DIR ${CMAKE_SOURCE_DIR})
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The libraries the program is linked against, the terminfo library among them, as the distribution
# names them and with the versions its symbols need.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The program stripped, the manual page, the README and the changelog compressed as the distribution
# keeps them (the copyright file stays plain), and the package dated at the sources' commit.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/finish_package.cmake)
# The package's members given one mode whatever the packager's umask.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_SOURCE_DIR}/cmake/settle_package_modes.cmake)
include(CPack)
