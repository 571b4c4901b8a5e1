# `make package`: a Debian package of the tool, its demo service, the default stylesheet, the
# sample schemas, the launcher entry and the icon. Installed, the tool finds its stylesheet and
# samples under share/quarnportaltester and keeps the user's files in the XDG directories.
include(GNUInstallDirs)

set(QPT_DATA_DIR ${CMAKE_INSTALL_DATADIR}/quarnportaltester)
install(FILES ${CMAKE_SOURCE_DIR}/resources/quarnportal.xslt DESTINATION ${QPT_DATA_DIR})
install(FILES ${CMAKE_SOURCE_DIR}/examples/OrderRequest.xsd
              ${CMAKE_SOURCE_DIR}/examples/OrderResponse.xsd
              ${CMAKE_SOURCE_DIR}/examples/OrderTypes.xsd
        DESTINATION ${QPT_DATA_DIR}/examples)
install(FILES ${CMAKE_SOURCE_DIR}/resources/quarnportaltester.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_SOURCE_DIR}/resources/quarnportaltester.svg
        DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnportaltester)
set(CPACK_PACKAGE_VENDOR "QuarnPortalTester")
set(CPACK_PACKAGE_CONTACT "QuarnPortalTester maintainers <quarnportaltester@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tester for the Quarn Portal SOAP service")
set(CPACK_PACKAGE_DESCRIPTION
    "Composes requests for the PrepareResponse operation as free text or through forms made \
from an XML Schema, sends them and shows the answer as XML, as HTML and as the raw SOAP \
envelopes. Includes a demo service and sample schemas.")
set(CPACK_PACKAGE_INSTALL_DIRECTORY /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link come from dpkg-shlibdeps; the rest are loaded at run time: the SVG
# plugin for the icon, and a font with Arial's metrics for the window.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libqt6svg6, fonts-liberation | fonts-dejavu-core")
# Quick to build and to check in the test suite.
set(CPACK_DEBIAN_COMPRESSION_TYPE gzip)
include(CPack)
