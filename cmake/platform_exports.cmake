# The names libquorix_platform.so exports: every function the platform
# declarations list (the blocks of src/platform/*.h between
# "#pragma GCC visibility push(default)" and "pop"), written as a linker
# version script that hides everything else.
function(quorix_platform_functions out)
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.h)
  set(names)
  foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(REGEX MATCHALL "#pragma GCC visibility push\\(default\\)[^#]*#pragma GCC visibility pop"
           blocks "${text}")
    foreach(block IN LISTS blocks)
      # Each declaration: a return type, the name, then its parameter list.
      string(REGEX REPLACE "#pragma GCC visibility (push\\(default\\)|pop)" "" block "${block}")
      string(REGEX REPLACE "//[^\n]*" "" block "${block}")
      string(REGEX MATCHALL "[A-Za-z_][A-Za-z0-9_]*[ \t\n]*\\(" found "${block}")
      foreach(candidate IN LISTS found)
        string(REGEX REPLACE "[ \t\n]*\\($" "" candidate "${candidate}")
        list(APPEND names ${candidate})
      endforeach()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES names)
  list(SORT names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

function(quorix_platform_exports map_file)
  quorix_platform_functions(names)
  if(NOT names)
    message(FATAL_ERROR "no platform functions found in src/platform/*.h")
  endif()
  list(JOIN names ";\n    " body)
  file(CONFIGURE OUTPUT ${map_file} CONTENT "{\n  global:\n    ${body};\n  local:\n    *;\n};\n")
  list(JOIN names " " listed)
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/platform_exports.txt CONTENT "${listed}\n")
endfunction()
