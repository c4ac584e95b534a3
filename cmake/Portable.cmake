# The portable build: the layers above platform/ and the host-neutral part of platform/ (the emulated
# screen, keys and glyphs, the text records, the service interfaces and the flags the host raises),
# built for a host that has none of the POSIX calls, with the unit tests that use only them. It shows
# that another host can be put below the layers without touching them; the program is not built.

# The platform modules that need no POSIX call (the line display writes to a descriptor it is given,
# as a Windows C library does too): the rest of platform/ is the POSIX host and the terminal.
set(TALVEN_PORTABLE_PLATFORM error_line fake_platform glyphs line_display pc_keys signals text_records
                             unix_text video_memory)
# The unit tests of those modules and of the layers above, run with the fake platform.
set(TALVEN_PORTABLE_TESTS channel_name data_area display_modes entry_loader free_header_map
                          interrupted_calls number output_model pass_cycles pc_keys prompted_entry
                          result_writer string_area string_area_model text text_records text_screen tones
                          unix_text video_memory)

# The same layers, in the same order, and views as the full build, so that an include of a later layer
# does not build here either.
set(TALVEN_LAYERS platform control values console channels machine sortjob)
set(TALVEN_LAYERS_BEFORE "")
foreach(layer ${TALVEN_LAYERS})
  if(layer STREQUAL platform)
    list(TRANSFORM TALVEN_PORTABLE_PLATFORM PREPEND ${CMAKE_SOURCE_DIR}/platform/ OUTPUT_VARIABLE layer_sources)
    list(TRANSFORM layer_sources APPEND .cpp)
    # The machine's memory, which the layers above take without a service interface, from the heap.
    list(APPEND layer_sources ${CMAKE_SOURCE_DIR}/tests/support/heap_memory.cpp)
  else()
    file(GLOB layer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${layer}/*.cpp)
  endif()
  add_library(talven_${layer} STATIC ${layer_sources})
  set(view ${CMAKE_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${view})
  foreach(visible ${TALVEN_LAYERS_BEFORE} ${layer})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/${visible} ${view}/${visible} SYMBOLIC)
  endforeach()
  target_include_directories(talven_${layer} PRIVATE ${view})
  if(TALVEN_LAYERS_BEFORE)
    list(GET TALVEN_LAYERS_BEFORE -1 previous)
    target_link_libraries(talven_${layer} PUBLIC talven_${previous})
  endif()
  list(APPEND TALVEN_LAYERS_BEFORE ${layer})
endforeach()
add_library(talven_core INTERFACE)
target_include_directories(talven_core INTERFACE ${CMAKE_SOURCE_DIR})
target_link_libraries(talven_core INTERFACE talven_sortjob)

if(NOT TALVEN_TESTS)
  return()
endif()

# The target has no GoogleTest of its own: it is built from the distribution's sources with the same
# compiler, without the project's warnings, which are not written for it.
set(TALVEN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "The GoogleTest sources to build for the target")
get_directory_property(project_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TALVEN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${project_options}")

enable_testing()
include(GoogleTest)
list(TRANSFORM TALVEN_PORTABLE_TESTS PREPEND ${CMAKE_SOURCE_DIR}/tests/ OUTPUT_VARIABLE test_sources)
list(TRANSFORM test_sources APPEND _test.cpp)
add_executable(talven_tests ${test_sources})
target_link_libraries(talven_tests PRIVATE talven_core gtest gtest_main)
target_compile_options(talven_tests PRIVATE -Wno-restrict)
if(NOT TALVEN_WINE)
  # Built for the host itself (TALVEN_PORTABLE_ONLY by hand): the tests run as they are.
  gtest_discover_tests(talven_tests DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  return()
endif()
# Linked whole, so that Wine's loader needs no libraries of the compiler beside the program.
target_link_options(talven_tests PRIVATE -static)

# Wine keeps its own Windows installation, made once in this build's folder before the tests are
# first listed; its first start takes a while. Nothing needs a display, and nothing is written to the
# user's desktop menus.
set(TALVEN_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine)
set(wine_environment WINEPREFIX=${TALVEN_WINE_PREFIX} WINEDEBUG=-all
                     WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=d DISPLAY=)
add_custom_command(OUTPUT ${TALVEN_WINE_PREFIX}/system.reg
                   COMMAND env ${wine_environment} ${TALVEN_WINE} wineboot --init
                   COMMAND env ${wine_environment} ${TALVEN_WINESERVER} --wait
                   COMMENT "Preparing Wine's installation for the tests")
add_custom_target(talven_wine_prefix DEPENDS ${TALVEN_WINE_PREFIX}/system.reg)
add_dependencies(talven_tests talven_wine_prefix)
set_target_properties(talven_tests PROPERTIES CROSSCOMPILING_EMULATOR "env;${wine_environment};${TALVEN_WINE}")
gtest_discover_tests(talven_tests DISCOVERY_TIMEOUT 120 PROPERTIES TIMEOUT 300)
