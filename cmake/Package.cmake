# SPDX-License-Identifier: GPL-3.0-or-later
# The Debian package, built by CPack from the install rules (scripts/package). Its library
# dependencies are found by dpkg-shlibdeps; the Qt platform plug-ins and Qt's Russian texts are
# loaded at run time, so they are named here.

# The tools ship with the programs: tavrio for technicians, devsim to answer the demo device.
install(TARGETS tavrio devsim RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The demo scheme and an example are Windows-1251, as the devices' schemes are.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/transducer-suite.lintian-overrides
    DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${SUITE_PACKAGE_NAME})

# The guide in the system's documentation index (doc-base).
install(FILES ${CMAKE_CURRENT_LIST_DIR}/transducer-suite.doc-base
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc-base RENAME ${SUITE_PACKAGE_NAME}-guide)

# The changelog names the version the package carries.
file(STRINGS ${CMAKE_SOURCE_DIR}/docs/changelog changelog_top LIMIT_COUNT 1)
if(NOT changelog_top MATCHES "^${SUITE_PACKAGE_NAME} \\(${PROJECT_VERSION}\\) ")
    message(FATAL_ERROR "docs/changelog begins with \"${changelog_top}\", not with version "
        "${PROJECT_VERSION}: add its entry")
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Transducer suite developers <transducer-suite@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configurator, device plug-in and metrology workbench for three-phase transducers")
# Lines of at most 80 characters below the summary; CPack indents each for the control file.
string(CONCAT CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Sets up and checks three-phase electrical measuring transducers over serial\n"
    "lines and TCP: a scheme-driven parameter editor with its device plug-in\n"
    "(Modbus RTU and ASCII, FT1.2), a metrology workbench, the command-line client\n"
    "tavrio and the transducer simulator devsim. The interface is in Russian.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n, xdg-utils")
# Directories as dpkg makes them (0755), whatever the umask of the build.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# CPack adds ldconfig calls for any shared object under /usr/lib; the plug-in lies in a private
# folder that the dynamic linker never searches, so the package goes without them.
set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageWithoutLdconfig.cmake)
include(CPack)
