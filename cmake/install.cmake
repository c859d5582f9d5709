# What a host needs: the two shared libraries, the library's header and the
# platform declarations a Linux host makes devices and textures with
# (include/quorix/platform/*.h, included as "platform/d3d11.h" with
# include/quorix on the include path).
include(GNUInstallDirs)
install(TARGETS quorix_tools_codecs_native LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
if(WIN32)
  install(FILES ${PROJECT_BINARY_DIR}/quorix_tools_codecs_native.def DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()
install(FILES ${PROJECT_SOURCE_DIR}/include/quorix_codecs.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix)
if(NOT WIN32)
  install(TARGETS quorix_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  file(GLOB platform_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/platform/*.h)
  install(FILES ${platform_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/quorix/platform)
endif()
install(TARGETS quorix RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
set_target_properties(quorix PROPERTIES INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
