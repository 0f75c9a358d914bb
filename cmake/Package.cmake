# The installed package: the headers, the two static libraries and a CMake package config, so that
# a Windows project writes find_package(Corvane CONFIG REQUIRED) and links Corvane::corvane (and
# Corvane::corvane_shared for the Shared.* units alone). The simulator and its admin tool install as
# the component "simulator":
#   cmake --install build --prefix DIR                          everything
#   cmake --install build --prefix DIR --component development  the library only
#   cmake --install build --prefix DIR --component simulator    mapisim.dll, mapisim-admin.exe, MAPISimControl.h
include(CMakePackageConfigHelpers)

set(CORVANE_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/Corvane)

file(GLOB corvane_headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/library/*.h ${PROJECT_SOURCE_DIR}/shared/*.h)
install(FILES ${corvane_headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/corvane COMPONENT development)
install(TARGETS corvane corvane_shared EXPORT CorvaneTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development)
install(EXPORT CorvaneTargets NAMESPACE Corvane:: DESTINATION ${CORVANE_INSTALL_CMAKEDIR} COMPONENT development)

configure_package_config_file(cmake/CorvaneConfig.cmake.in ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake
                              INSTALL_DESTINATION ${CORVANE_INSTALL_CMAKEDIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/CorvaneConfig.cmake ${PROJECT_BINARY_DIR}/CorvaneConfigVersion.cmake
        DESTINATION ${CORVANE_INSTALL_CMAKEDIR} COMPONENT development)

if(CORVANE_BUILD_SIMULATOR)
  install(TARGETS mapisim mapisim-admin
          RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT simulator
          ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT simulator)
  install(FILES ${PROJECT_SOURCE_DIR}/mapisim/MAPISimControl.h ${PROJECT_SOURCE_DIR}/mapisim/README.md
          DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/mapisim COMPONENT simulator)
endif()
