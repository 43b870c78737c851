# What `cmake --install` puts under the prefix: the player library and its
# header (rules in player/), the programs, the man page, the README and the
# pages it links (docs/), the examples' sources, the licence, and the files
# a consumer project uses to find the player: a pkg-config file and a CMake
# package with the imported target modplayer::modplayer. The library, its header, the licence and the
# two package files form the component "library"
# (cmake --install --component library), in whichever form was built: static
# (the default) or shared (-DBUILD_SHARED_LIBS=ON).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

foreach(program modplay cubedemo)
  if(TARGET ${program})
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/tools/modplay.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# The pages the README links, beside it as in the sources.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT library)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        FILES_MATCHING PATTERN "*.cpp" PATTERN "*.c")

# CMake package: find_package(modplayer) then link modplayer::modplayer.
set(MODPLAYER_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/modplayer)
install(EXPORT modplayerTargets NAMESPACE modplayer:: DESTINATION ${MODPLAYER_CMAKE_DIR} COMPONENT library)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/modplayerConfig.cmake.in
  ${PROJECT_BINARY_DIR}/modplayerConfig.cmake INSTALL_DESTINATION ${MODPLAYER_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/modplayerConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/modplayerConfig.cmake
              ${PROJECT_BINARY_DIR}/modplayerConfigVersion.cmake
        DESTINATION ${MODPLAYER_CMAKE_DIR} COMPONENT library)

# pkg-config file. Its prefix is the one given at install time (`cmake
# --install --prefix`), which may differ from the configured one, so it is
# written by the install step itself, then installed like any other file.
set(MODPLAYER_PC_FILE ${PROJECT_BINARY_DIR}/pkgconfig/modplayer.pc)
install(CODE "
  set(MODPLAYER_PC_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
  set(MODPLAYER_PC_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
  set(MODPLAYER_PC_VERSION \"${PROJECT_VERSION}\")
  configure_file(\"${CMAKE_CURRENT_LIST_DIR}/modplayer.pc.in\" \"${MODPLAYER_PC_FILE}\" @ONLY)
" COMPONENT library)
install(FILES ${MODPLAYER_PC_FILE} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT library)
