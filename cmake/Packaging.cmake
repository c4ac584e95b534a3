# Where `cmake --install` puts the program, its manual page and its documents.
include(GNUInstallDirs)
set(TALVEN_DOC_DIR ${CMAKE_INSTALL_DATADIR}/doc/talven-sort)

configure_file(${CMAKE_SOURCE_DIR}/doc/talven-sort.1.in ${CMAKE_BINARY_DIR}/talven-sort.1 @ONLY)
install(TARGETS talven-sort RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${CMAKE_BINARY_DIR}/talven-sort.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/doc/copyright
        DESTINATION ${TALVEN_DOC_DIR})
