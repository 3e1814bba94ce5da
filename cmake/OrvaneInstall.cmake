# What `cmake --install` puts under the prefix: the core library with its
# public headers and CMake package, the manual pages, the desktop entry and
# the icons, and the package documentation.
include(CMakePackageConfigHelpers)

set(ORVANE_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/Orvane)

# Each program installs itself where it is built (src/cli, src/app); the
# library with its public headers (the HEADERS file set) installs here.
install(TARGETS orvane_core EXPORT OrvaneTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
# An install with stripping (cmake --install --strip, cpack) also drops the
# compiler's .comment notes from the programs, and the debug information (but
# not the symbols, which linking needs) from the archive.
function(orvane_strip_on_install dir target)
  install(CODE "
    if(CMAKE_INSTALL_DO_STRIP)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-debug --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${dir}/$<TARGET_FILE_NAME:${target}>\"
        COMMAND_ERROR_IS_FATAL ANY)
    endif()")
endfunction()
orvane_strip_on_install(${CMAKE_INSTALL_LIBDIR} orvane_core)
orvane_strip_on_install(${CMAKE_INSTALL_BINDIR} orvane-cli)
install(EXPORT OrvaneTargets
  NAMESPACE Orvane::
  FILE OrvaneTargets.cmake
  DESTINATION ${ORVANE_CMAKE_PACKAGE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/OrvaneConfig.cmake.in
  ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake
  INSTALL_DESTINATION ${ORVANE_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/OrvaneConfig.cmake ${PROJECT_BINARY_DIR}/OrvaneConfigVersion.cmake
  DESTINATION ${ORVANE_CMAKE_PACKAGE_DIR})

# Manual pages and the changelog are installed gzip-compressed with -9n
# (maximum compression, no name or time stamp), as Debian expects.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(orvane_gzip source output)
  get_filename_component(name ${output} NAME_WLE)
  get_filename_component(dir ${output} DIRECTORY)
  add_custom_command(OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${dir}/${name}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${dir}/${name}
    DEPENDS ${source}
    VERBATIM)
endfunction()

set(ORVANE_GZ_DIR ${PROJECT_BINARY_DIR}/gz)
orvane_gzip(${PROJECT_SOURCE_DIR}/doc/orvane-cli.1 ${ORVANE_GZ_DIR}/man/orvane-cli.1.gz)
orvane_gzip(${PROJECT_SOURCE_DIR}/doc/orvane.1 ${ORVANE_GZ_DIR}/man/orvane.1.gz)
orvane_gzip(${PROJECT_SOURCE_DIR}/packaging/changelog ${ORVANE_GZ_DIR}/doc/changelog.gz)
add_custom_target(orvane_compressed_docs ALL DEPENDS
  ${ORVANE_GZ_DIR}/man/orvane-cli.1.gz
  ${ORVANE_GZ_DIR}/man/orvane.1.gz
  ${ORVANE_GZ_DIR}/doc/changelog.gz)

install(FILES ${ORVANE_GZ_DIR}/man/orvane-cli.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${ORVANE_GZ_DIR}/doc/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/orvane)

# The desktop program's menu entry, icons and manual page go with it.
if(TARGET orvane)
  orvane_strip_on_install(${CMAKE_INSTALL_BINDIR} orvane)
  orvane_strip_on_install(${CMAKE_INSTALL_LIBEXECDIR}/orvane orvane-plot)
  install(FILES ${ORVANE_GZ_DIR}/man/orvane.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES ${PROJECT_SOURCE_DIR}/data/orvane.desktop
    DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/orvane.png
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/32x32/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/orvane.svg
    DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
  install(FILES ${PROJECT_SOURCE_DIR}/data/icons/orvane.xpm
    DESTINATION ${CMAKE_INSTALL_DATADIR}/pixmaps)
endif()

# The web page, when it has been built (the wasm preset assembles it in
# build/wasm/web): the static files for any web server, in share/orvane/web.
set(ORVANE_WEB_PAGE_DIR "${PROJECT_SOURCE_DIR}/build/wasm/web" CACHE PATH
    "The assembled web page, installed into share/orvane/web when it exists")
install(DIRECTORY "${ORVANE_WEB_PAGE_DIR}/" DESTINATION ${CMAKE_INSTALL_DATADIR}/orvane/web
  OPTIONAL)
