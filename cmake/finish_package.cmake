# Run by CPack in its staging directory before the package is made. The program is stripped as the
# distribution strips it (its symbols, its debugging data and the compilers' notes), the manual page,
# the README and the changelog are compressed with gzip -9n (no name or time stamp), the directories
# are opened to all whatever the packager's umask, and every member of the package is dated at the
# sources' commit: the same sources give the same bytes.
file(GLOB_RECURSE programs ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/talven-sort)
list(LENGTH programs count)
if(NOT count EQUAL 1)
  message(FATAL_ERROR "the program was not staged once: ${programs}")
endif()
execute_process(COMMAND ${CPACK_TALVEN_STRIP} --remove-section=.comment --remove-section=.note ${programs}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${CPACK_TALVEN_STRIP} could not strip ${programs}")
endif()

file(GLOB_RECURSE documents ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/talven-sort.1
     ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/README.md ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/changelog)
list(LENGTH documents count)
if(NOT count EQUAL 3)
  message(FATAL_ERROR "the manual page, the README and the changelog were not all staged: ${documents}")
endif()
foreach(document ${documents})
  execute_process(COMMAND gzip -9nf ${document} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip could not compress ${document}")
  endif()
endforeach()

# The install makes its directories through the umask, which may have closed them.
file(CHMOD_RECURSE ${CPACK_TEMPORARY_INSTALL_DIRECTORY} DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE
     OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# CPack dates the members and the archives at SOURCE_DATE_EPOCH when it is set. A date the packager
# gives is kept; otherwise the commit's, or in sources without their history the latest changelog
# entry's.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C ${CPACK_TALVEN_SOURCE_DIR} log -1 --format=%ct
                  OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    file(STRINGS ${CPACK_TALVEN_SOURCE_DIR}/doc/changelog trailer REGEX "^ -- " LIMIT_COUNT 1)
    string(REGEX REPLACE "^.*>  " "" date "${trailer}")
    execute_process(COMMAND date -u -d "${date}" +%s OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE
                    RESULT_VARIABLE status)
  endif()
  if(NOT status EQUAL 0 OR NOT epoch MATCHES "^[0-9]+$")
    message(FATAL_ERROR "neither the commit nor the changelog gives the sources' date")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
endif()
