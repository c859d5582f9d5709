# Cross-compiling for 64-bit Windows with Debian's mingw-w64 (the posix
# thread model: the encoder worker uses std::thread, whose winpthread is
# linked statically like the rest of the runtime). Used by `make windows`:
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake -DQUORIX_WINDOWS_DEPS=<prefix>
# where the prefix is what scripts/windows_deps.sh printed.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(quorix_mingw x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${quorix_mingw}-gcc-posix)
set(CMAKE_CXX_COMPILER ${quorix_mingw}-g++-posix)
set(CMAKE_RC_COMPILER ${quorix_mingw}-windres)

# Libraries and headers come from the mingw-w64 sysroot and the dependency
# prefix only, never from the Linux system; programs run on the build machine.
set(QUORIX_WINDOWS_DEPS "" CACHE PATH "Prefix of the cross-built dependencies (scripts/windows_deps.sh)")
set(CMAKE_FIND_ROOT_PATH /usr/${quorix_mingw} ${QUORIX_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the prefix's own .pc files, with the private libraries of
# the static builds. The compiler checks read this file again in the same
# process, so they must see the prefix too, or they would clear the setting.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QUORIX_WINDOWS_DEPS)
if(QUORIX_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_LIBDIR} ${QUORIX_WINDOWS_DEPS}/lib/pkgconfig)
  set(ENV{PKG_CONFIG_PATH} "")
endif()
set(PKG_CONFIG_ARGN --static)
