# The project's version is the public header's QUORIX_VERSION_MAJOR, _MINOR
# and _PATCH, so the header, the libraries' names, the pkg-config files and
# the CMake package never disagree. Sets QUORIX_HEADER_VERSION.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../include/quorix_codecs.h version_lines
     REGEX "^#define QUORIX_VERSION_(MAJOR|MINOR|PATCH) +[0-9]+ *$")
set(version_parts)
foreach(part MAJOR MINOR PATCH)
  set(found "")
  foreach(line IN LISTS version_lines)
    if(line MATCHES "^#define QUORIX_VERSION_${part} +([0-9]+)")
      set(found ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(found STREQUAL "")
    message(FATAL_ERROR "include/quorix_codecs.h defines no QUORIX_VERSION_${part}")
  endif()
  list(APPEND version_parts ${found})
endforeach()
list(JOIN version_parts "." QUORIX_HEADER_VERSION)
