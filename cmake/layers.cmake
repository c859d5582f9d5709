# The library is built in layers, one static library per layer; link
# dependencies are the layer rules (see the README's layer map).

# Kernels for one instruction set live in files named after it. The AVX-512
# tier is chosen only where VNNI and VBMI exist too (src/pixel/cpu_features.cpp),
# so its files get them on the command line, which GCC and clang both read.
function(quorix_isa_flags)
  foreach(src IN LISTS ARGN)
    if(src MATCHES "_sse41\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-msse4.1")
    elseif(src MATCHES "_avx2\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx2;-mfma;-mbmi2")
    elseif(src MATCHES "_avx512\\.cpp$")
      set_source_files_properties(${src} PROPERTIES COMPILE_OPTIONS "-mavx512f;-mavx512bw;-mavx512vl;-mavx512dq;-mavx512vnni;-mavx512vbmi;-mavx2;-mfma;-mbmi2")
    endif()
  endforeach()
endfunction()

# Options of every target made of our own sources.
function(quorix_own_code target)
  target_compile_options(${target} PRIVATE ${QUORIX_WARNINGS} -fvisibility=hidden -fvisibility-inlines-hidden)
  target_compile_definitions(${target} PRIVATE QUORIX_BUILDING_LIBRARY=1)
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/include ${PROJECT_SOURCE_DIR}/src)
endfunction()

# The library a consumer of `layer` links in a test build: its test build
# where it has one, else the layer itself.
function(quorix_testing_variant out layer)
  if(TARGET ${layer}_testing)
    set(${out} ${layer}_testing PARENT_SCOPE)
  else()
    set(${out} ${layer} PARENT_SCOPE)
  endif()
endfunction()

# quorix_layer(<name> DIRS <dir>... [DEPENDS <layer>...] [LIBS <library>...] [SEAMED])
#
# A static library of the sources in DIRS. Sources in a testing/ subfolder
# are test-only and never part of it:
#   SEAMED     the layer has test seams (code under QUORIX_TEST_SEAMS): a second
#              library <name>_testing is built from the same sources with
#              QUORIX_TEST_SEAMS=1 plus the testing/ sources, on the test
#              builds of its DEPENDS.
#   otherwise  testing/ sources, if any, make <name>_testing, an addition to
#              <name> (test-only helpers such as a scalar reference).
# Tests link the _testing library where there is one, never both.
function(quorix_layer name)
  cmake_parse_arguments(L "SEAMED" "" "DIRS;DEPENDS;LIBS" ${ARGN})
  set(sources)
  set(test_sources)
  foreach(dir IN LISTS L_DIRS)
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.c)
    file(GLOB found_testing CONFIGURE_DEPENDS ${dir}/testing/*.cpp)
    list(APPEND sources ${found})
    list(APPEND test_sources ${found_testing})
  endforeach()
  quorix_isa_flags(${sources})

  add_library(${name} STATIC ${sources})
  quorix_own_code(${name})
  target_link_libraries(${name} PUBLIC ${L_DEPENDS} ${L_LIBS})

  if(L_SEAMED)
    add_library(${name}_testing STATIC ${sources} ${test_sources})
    quorix_own_code(${name}_testing)
    target_compile_definitions(${name}_testing PUBLIC QUORIX_TEST_SEAMS=1)
    set(test_depends)
    foreach(dep IN LISTS L_DEPENDS)
      quorix_testing_variant(variant ${dep})
      list(APPEND test_depends ${variant})
    endforeach()
    target_link_libraries(${name}_testing PUBLIC ${test_depends} ${L_LIBS})
  elseif(test_sources)
    add_library(${name}_testing STATIC ${test_sources})
    quorix_own_code(${name}_testing)
    target_link_libraries(${name}_testing PUBLIC ${name})
  endif()
endfunction()
