# Installation and the Debian package. `cmake --install` puts mkdist in bin/, the setup
# program in lib/quenby-setup/ with the bin/quenby-setup launcher beside mkdist, the desktop
# entry that opens disc images with it, the manual pages (made from --help by help2man) and
# the authoring documents; `cpack -G DEB` makes a
# .deb whose dependencies are the Debian packages the binaries link (dpkg-shlibdeps).
include(GNUInstallDirs)

install(TARGETS mkdist RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS setup RUNTIME DESTINATION lib/quenby-setup)
install(PROGRAMS ${CMAKE_SOURCE_DIR}/scripts/quenby-setup DESTINATION ${CMAKE_INSTALL_BINDIR})
# The desktop entry: a double-click on a disc image (.iso, .cue) runs quenby-setup on it.
install(FILES ${CMAKE_SOURCE_DIR}/scripts/quenby-setup.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/README.md ${CMAKE_SOURCE_DIR}/docs/control-file.md
              ${CMAKE_SOURCE_DIR}/docs/distribution.md
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quenby-setup)

find_program(HELP2MAN_PROGRAM help2man)
if(HELP2MAN_PROGRAM)
  set(MAN_DIR ${CMAKE_BINARY_DIR}/man)
  file(MAKE_DIRECTORY ${MAN_DIR})
  set(MAN_PAGES mkdist "make and check distributions for the Quenby Software setup program" $<TARGET_FILE:mkdist>
                quenby-setup "install Quenby Software games from a distribution" $<TARGET_FILE:setup>)
  set(MAN_STAMPS "")
  foreach(page IN ITEMS mkdist quenby-setup)
    list(FIND MAN_PAGES ${page} at)
    math(EXPR nameAt "${at} + 1")
    math(EXPR programAt "${at} + 2")
    list(GET MAN_PAGES ${nameAt} name)
    list(GET MAN_PAGES ${programAt} program)
    add_custom_command(OUTPUT ${MAN_DIR}/${page}.stamp
      COMMAND ${CMAKE_COMMAND} -DPROGRAM=${program} -DOUTPUT=${MAN_DIR}/${page}.1
              -DSTAMP=${MAN_DIR}/${page}.stamp "-DNAME=${name}" -DVERSION=${PROJECT_VERSION}
              -P ${CMAKE_SOURCE_DIR}/cmake/help2man.cmake
      DEPENDS mkdist setup ${CMAKE_SOURCE_DIR}/cmake/help2man.cmake
      COMMENT "Manual page ${page}(1) from --help"
      VERBATIM)
    list(APPEND MAN_STAMPS ${MAN_DIR}/${page}.stamp)
    install(FILES ${MAN_DIR}/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 OPTIONAL)
  endforeach()
  add_custom_target(manpages ALL DEPENDS ${MAN_STAMPS})
endif()

set(CPACK_PACKAGE_NAME quenby-setup)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Quenby Software")
set(CPACK_PACKAGE_CONTACT "Quenby Software <setup@quenby.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Setup program of Quenby Software's games, and mkdist to make distributions")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_STRIP_FILES ON)
include(CPack)
