# The Debian package, built by CPack from the install rules (scripts/package). Its library
# dependencies are found by dpkg-shlibdeps; the Qt platform plug-ins and Qt's Russian texts are
# loaded at run time, so they are named here.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME ${SUITE_PACKAGE_NAME})
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Transducer suite developers <transducer-suite@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Configurator, device plug-in and metrology workbench for three-phase transducers")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Sets up and checks three-phase electrical measuring transducers over serial lines and TCP: "
    "a scheme-driven parameter editor with its device plug-in, and a metrology workbench.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
include(CPack)
