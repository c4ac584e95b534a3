# Run by CPack in its staging directory before the package is made: the manual page, the README and
# the changelog are compressed with gzip -9n (no name or time stamp: the same files, the same bytes).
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
