# What a host needs: the two shared libraries, the library's header and the
# platform declarations a Linux host makes devices and textures with
# (include/quorix/platform/*.h, included as "platform/d3d11.h" with
# include/quorix on the include path).
include(GNUInstallDirs)
install(TARGETS quorix_tools_codecs_native EXPORT quorix_codecs_targets
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/quorix_tools_codecs_native.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/quorix_codecs.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
if(NOT WIN32)
  install(TARGETS quorix_platform EXPORT quorix_codecs_targets
          LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
          INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
  file(GLOB platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.h)
  install(FILES ${platform_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix/platform)
endif()
install(TARGETS quorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(quorix PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")

include(${CMAKE_CURRENT_LIST_DIR}/install_package.cmake)
