# How a host finds an installed library: pkg-config files (quorix_codecs,
# and quorix_platform on Linux) and a CMake package, find_package(quorix_codecs
# CONFIG), with the imported targets quorix::codecs and quorix::platform.
# Every path in them is relative to where they lie, so the whole prefix can
# be moved; the libraries find each other through $ORIGIN.
include(CMakePackageConfigHelpers)

set_target_properties(quorix_tools_codecs_native PROPERTIES EXPORT_NAME codecs)
if(TARGET quorix_platform)
  set_target_properties(quorix_platform PROPERTIES EXPORT_NAME platform)
endif()

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quorix_codecs)
install(EXPORT quorix_codecs_targets NAMESPACE quorix:: DESTINATION ${package_dir}
        FILE quorix_codecs_targets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quorix_codecs_config.cmake.in
  ${PROJECT_BINARY_DIR}/package/quorix_codecs-config.cmake INSTALL_DESTINATION ${package_dir})
# The shared libraries' soname carries the major version: a host built
# against one major version runs with any release of it.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/package/quorix_codecs-config-version.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/package/quorix_codecs-config.cmake
              ${PROJECT_BINARY_DIR}/package/quorix_codecs-config-version.cmake
        DESTINATION ${package_dir})

# pkg-config: the prefix is found from the .pc file's own place
# (${pcfiledir}), unless the directories were given as absolute paths.
function(quorix_pkgconfig_dir out dir)
  if(IS_ABSOLUTE "${dir}")
    set(${out} "${dir}" PARENT_SCOPE)
  else()
    set(${out} "\${prefix}/${dir}" PARENT_SCOPE)
  endif()
endfunction()
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(pc_prefix "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH pc_up /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
  string(REGEX REPLACE "/$" "" pc_up "${pc_up}")
  set(pc_prefix "\${pcfiledir}/${pc_up}")
endif()
quorix_pkgconfig_dir(pc_libdir "${CMAKE_INSTALL_LIBDIR}")
quorix_pkgconfig_dir(pc_includedir "${CMAKE_INSTALL_INCLUDEDIR}")

set(pc_files)
set(pc_name quorix_codecs)
set(pc_description "Opus, MP3, FLAC and Vorbis decoding, YUV/RGBA conversion and Media Foundation codec shims behind a flat C interface")
set(pc_library quorix_tools_codecs_native)
configure_file(${CMAKE_CURRENT_LIST_DIR}/quorix.pc.in ${PROJECT_BINARY_DIR}/package/quorix_codecs.pc @ONLY)
list(APPEND pc_files ${PROJECT_BINARY_DIR}/package/quorix_codecs.pc)
if(TARGET quorix_platform)
  set(pc_name quorix_platform)
  set(pc_description "The Linux platform under quorix_codecs: Direct3D 11, DXGI and Media Foundation emulated in memory, codecs by libavcodec")
  set(pc_library quorix_platform)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/quorix.pc.in ${PROJECT_BINARY_DIR}/package/quorix_platform.pc @ONLY)
  list(APPEND pc_files ${PROJECT_BINARY_DIR}/package/quorix_platform.pc)
endif()
install(FILES ${pc_files} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
