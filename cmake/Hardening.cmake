# The distribution's hardening, as its build flags give it to its own packages: checked copies and
# reads where a buffer's size is known, a guard in every stack frame that holds an array, and the
# relocated data made read-only once the program is bound at its start.
#
# The flags are asked of dpkg-buildflags with every hardening feature on, less its debugging, its
# optimisation and its map of the current folder (the build sets its own); where it is missing, the
# flags it gives on Debian 12 stand in. A sanitizer checks more than the checked functions and cannot
# share the stack guard's frames with them, and the checked functions need an optimised build.
if(NOT TALVEN_HARDENING OR TALVEN_SANITIZE OR TALVEN_FUZZ)
  return()
endif()

set(TALVEN_HARDENING_CPPFLAGS -Wdate-time -D_FORTIFY_SOURCE=2)
set(TALVEN_HARDENING_CXXFLAGS -fstack-protector-strong -Wformat -Werror=format-security)
set(TALVEN_HARDENING_LDFLAGS -Wl,-z,relro -Wl,-z,now)
find_program(TALVEN_DPKG_BUILDFLAGS dpkg-buildflags)
if(TALVEN_DPKG_BUILDFLAGS)
  # Only the distribution's defaults: not a setting of the packager's shell for other builds.
  foreach(kind CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(COMMAND env -i PATH=$ENV{PATH} DEB_BUILD_MAINT_OPTIONS=hardening=+all
                            ${TALVEN_DPKG_BUILDFLAGS} --get ${kind}
                    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-buildflags --get ${kind} failed")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    list(FILTER flags EXCLUDE REGEX "^-(g|O)|^-f(file|debug|macro)-prefix-map=")
    set(TALVEN_HARDENING_${kind} ${flags})
  endforeach()
endif()

# -D_FORTIFY_SOURCE only where the compiler optimises: without it the C library refuses it.
set(fortify ${TALVEN_HARDENING_CPPFLAGS})
list(FILTER fortify INCLUDE REGEX "^-D_FORTIFY_SOURCE")
list(FILTER TALVEN_HARDENING_CPPFLAGS EXCLUDE REGEX "^-D_FORTIFY_SOURCE")
add_compile_options(${TALVEN_HARDENING_CPPFLAGS} ${TALVEN_HARDENING_CXXFLAGS}
                    "$<$<NOT:$<CONFIG:Debug>>:${fortify}>")
add_link_options(${TALVEN_HARDENING_LDFLAGS})
