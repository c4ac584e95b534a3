# Run by CPack once the package is made. CPack gives the package's three members (debian-binary,
# control.tar.gz, data.tar.gz) the modes its umask gave their files, so that packagers with other
# umasks would make other bytes: each member's mode field of the ar header becomes 100644, as
# dpkg-deb writes it. A header is 60 bytes (name 16, date 12, owner 6, group 6, mode 8, size 10,
# end 2), and a member of odd size is followed by one byte of padding.
foreach(package ${CPACK_PACKAGE_FILES})
  file(READ ${package} magic LIMIT 8)
  if(NOT magic STREQUAL "!<arch>\n")
    message(FATAL_ERROR "${package} is not an ar archive")
  endif()
  file(SIZE ${package} end)
  set(header 8)
  while(header LESS end)
    math(EXPR size_at "${header} + 48")
    file(READ ${package} size OFFSET ${size_at} LIMIT 10)
    string(STRIP "${size}" size)
    if(NOT size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package} has a member header without a size at ${header}")
    endif()
    math(EXPR mode "${header} + 40")
    execute_process(COMMAND printf %s "100644  " COMMAND dd of=${package} bs=1 seek=${mode} conv=notrunc status=none
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "the mode of a member of ${package} could not be set")
    endif()
    math(EXPR header "${header} + 60 + ${size} + ${size} % 2")
  endwhile()
endforeach()
