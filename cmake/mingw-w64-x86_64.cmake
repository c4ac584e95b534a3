# Builds for 64-bit Windows with the distribution's mingw-w64 cross compiler, in its POSIX thread
# model (GoogleTest's threads need it), and runs the programs it makes under Wine: the second host
# that the portable libraries and their unit tests are built for (see TALVEN_PORTABLE_ONLY).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TALVEN_CROSS_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TALVEN_CROSS_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TALVEN_CROSS_PREFIX}-g++-posix)

# Headers and libraries only of the target; programs only of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${TALVEN_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Debian keeps the 64-bit loader and its server out of PATH.
find_program(TALVEN_WINE NAMES wine64 wine PATHS /usr/lib/wine REQUIRED)
find_program(TALVEN_WINESERVER NAMES wineserver64 wineserver PATHS /usr/lib/wine REQUIRED)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TALVEN_WINE})
