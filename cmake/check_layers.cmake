# Checks that every source file includes only what its layer may use (the
# README's layer map). Run as: cmake -DROOT=<source dir> -P check_layers.cmake
#
# Each rule: a folder (a path prefix under the root, most specific first) and
# the project headers its files may include, as a regular expression on the
# quoted include path. System headers (<...>) are not checked.
set(declarations "platform/[a-z0-9_]+\\.h")
set(rules
  # test-only code of a layer may use anything of that layer and below
  "src/platform/emu/testing/|platform/.*|common/.*|pixel/.*"
  "src/platform/codecs/testing/|platform/.*|common/.*|pixel/.*"
  "src/mfenc/testing/|mfenc/.*|mfhost/.*|common/.*|${declarations}"
  "src/pixel/testing/|pixel/.*|quorix_codecs\\.h"
  # the platform declarations use only each other
  "src/platform/[a-z0-9_]+\\.h$|${declarations}"
  # the emulation never reaches the transforms built on it
  "src/platform/emu/|platform/emu/.*|${declarations}|common/.*|pixel/.*"
  "src/platform/codecs/|platform/codecs/.*|platform/emu/.*|${declarations}|common/.*|pixel/.*"
  # shims and their host: the declarations only, never emu or codecs
  "src/mfhost/|mfhost/.*|common/.*|${declarations}|quorix_codecs\\.h"
  "src/mfenc/|mfenc/.*|mfhost/.*|common/.*|${declarations}|quorix_codecs\\.h"
  "src/mfdec/|mfdec/.*|mfhost/.*|common/.*|${declarations}|quorix_codecs\\.h"
  "src/mfaac/|mfaac/.*|mfhost/.*|common/.*|${declarations}|quorix_codecs\\.h"
  "src/common/|common/.*|${declarations}|quorix_codecs\\.h"
  # leaves
  "src/pixel/|pixel/.*|quorix_codecs\\.h"
  "src/audio/|audio/.*|common/.*|quorix_codecs\\.h"
  "src/version/|quorix_codecs\\.h"
  # the tool is a host: the public header and the platform declarations
  "tools/quorix/|[a-z0-9_]+\\.h|quorix_codecs\\.h|${declarations}"
)

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/src/*.h ${ROOT}/src/*.cpp ${ROOT}/src/*.c
     ${ROOT}/tools/*.h ${ROOT}/tools/*.cpp)
set(violations 0)
foreach(file IN LISTS files)
  set(allowed "")
  foreach(rule IN LISTS rules)
    string(FIND "${rule}" "|" bar)
    string(SUBSTRING "${rule}" 0 ${bar} folder)
    math(EXPR rest "${bar} + 1")
    string(SUBSTRING "${rule}" ${rest} -1 pattern)
    if(file MATCHES "^${folder}")
      set(allowed "${pattern}")
      break()
    endif()
  endforeach()
  if(allowed STREQUAL "")
    message(SEND_ERROR "${file}: no layer rule covers this file")
    math(EXPR violations "${violations} + 1")
    continue()
  endif()
  file(STRINGS ${ROOT}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
  foreach(line IN LISTS includes)
    string(REGEX REPLACE "^[^\"]*\"([^\"]+)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "^(${allowed})$")
      message(SEND_ERROR "${file} includes \"${included}\", outside its layer")
      math(EXPR violations "${violations} + 1")
    endif()
  endforeach()
endforeach()
if(violations GREATER 0)
  message(FATAL_ERROR "${violations} include(s) break the layer rules")
endif()
list(LENGTH files checked)
message(STATUS "layer rules hold for ${checked} files")
