# What the Windows build (cross-built with cmake/mingw-w64.cmake) adds to
# every target.

# libstdc++, libgcc and winpthread go into each binary, so the DLL and the
# programs import nothing but the system's DLLs.
add_link_options(-static)

# GCC keeps the stack only 16-byte aligned on 64-bit Windows and cannot
# realign it there, yet spills AVX registers to it with aligned moves; the
# assembler turns every aligned vector move into an unaligned one (as fast
# on aligned data), so the AVX2 and AVX-512 kernels cannot fault on a spill.
add_compile_options(-Wa,-muse-unaligned-vector-move)

# The names the DLL exports: every function the public header declares with
# QUORIX_API, written as a module-definition file (undecorated names).
function(quorix_header_exports out)
  file(READ ${PROJECT_SOURCE_DIR}/include/quorix_codecs.h header)
  string(REGEX MATCHALL "QUORIX_API[^;(]*[^a-z0-9_]quorix_[a-z0-9_]+[ \t\n]*\\(" declarations "${header}")
  set(names)
  foreach(declaration IN LISTS declarations)
    string(REGEX MATCH "quorix_[a-z0-9_]+[ \t\n]*\\($" name "${declaration}")
    string(REGEX REPLACE "[ \t\n]*\\($" "" name "${name}")
    list(APPEND names ${name})
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(quorix_write_def_file def_file dll_name)
  quorix_header_exports(names)
  if(NOT names)
    message(FATAL_ERROR "no exports found in include/quorix_codecs.h")
  endif()
  list(JOIN names "\n  " body)
  file(CONFIGURE OUTPUT ${def_file} CONTENT "LIBRARY ${dll_name}\nEXPORTS\n  ${body}\n")
endfunction()
