# Cross-compiles Windows PE files with MinGW-w64 (posix thread model). The shipped deliverables are
# 32-bit (SHOP_ARCH=i686, the default); SHOP_ARCH=x86_64 builds the same sources as 64-bit programs,
# used to run the tests on machines whose kernel cannot execute 32-bit code (and so no 32-bit Wine).
set(SHOP_ARCH "i686" CACHE STRING "i686 (the shipped 32-bit build) or x86_64")
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR ${SHOP_ARCH})
set(TOOLCHAIN_PREFIX ${SHOP_ARCH}-w64-mingw32)
string(REPLACE "_" "-" SHOP_TOOLCHAIN_PACKAGE_ARCH ${SHOP_ARCH})
if(NOT EXISTS /usr/bin/${TOOLCHAIN_PREFIX}-g++-posix)
  message(FATAL_ERROR "/usr/bin/${TOOLCHAIN_PREFIX}-g++-posix is missing: install the Debian package "
                      "g++-mingw-w64-${SHOP_TOOLCHAIN_PACKAGE_ARCH}-posix (scripts/install-deps.sh does)")
endif()
set(CMAKE_C_COMPILER   ${TOOLCHAIN_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOOLCHAIN_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER  ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
