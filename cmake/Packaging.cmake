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

# Debian's rules for a package: a manual page for every program, the changelog and a
# machine-readable copyright file under share/doc, and a real maintainer address. lintian
# checks them (tests/package).
set(QPT_PACKAGE_MAINTAINER
    "QuarnPortalTester maintainers <maintainers@users.noreply.c-seed-631b21a4.example>"
    CACHE STRING "The package's Maintainer field: a name and a mail address that reaches them")
find_program(HELP2MAN help2man REQUIRED)
find_program(GZIP gzip REQUIRED)
set(QPT_PACKAGE_DOC ${CMAKE_BINARY_DIR}/package-doc)
set(QPT_MAN_PAGES)
# The two command-line programs' pages come from their own --help and --version, so they never
# fall behind the options.
foreach(program quarnportal-run quarn_demo_service)
    if(program STREQUAL quarnportal-run)
        set(summary "send Quarn Portal requests without the window")
    else()
        set(summary "a demo Quarn Portal service for trying the tester")
    endif()
    add_custom_command(
        OUTPUT ${QPT_PACKAGE_DOC}/${program}.1.gz
        COMMAND ${CMAKE_COMMAND} -E make_directory ${QPT_PACKAGE_DOC}
        COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name=${summary}
                --output=${QPT_PACKAGE_DOC}/${program}.1 $<TARGET_FILE:${program}>
        COMMAND ${GZIP} -9nf ${QPT_PACKAGE_DOC}/${program}.1
        DEPENDS ${program}
        COMMENT "Writing the manual page of ${program}")
    list(APPEND QPT_MAN_PAGES ${QPT_PACKAGE_DOC}/${program}.1.gz)
endforeach()
# The window takes no options of its own: its page is written by hand.
configure_file(${CMAKE_SOURCE_DIR}/resources/man/QuarnPortalTester.1
               ${QPT_PACKAGE_DOC}/QuarnPortalTester.1 @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/changelog.in
               ${QPT_PACKAGE_DOC}/changelog @ONLY)
configure_file(${CMAKE_SOURCE_DIR}/resources/debian/copyright
               ${QPT_PACKAGE_DOC}/copyright @ONLY)
foreach(doc QuarnPortalTester.1 changelog)
    add_custom_command(
        OUTPUT ${QPT_PACKAGE_DOC}/${doc}.gz
        COMMAND ${GZIP} -9nc ${QPT_PACKAGE_DOC}/${doc} > ${QPT_PACKAGE_DOC}/${doc}.gz
        DEPENDS ${QPT_PACKAGE_DOC}/${doc}
        COMMENT "Compressing ${doc}")
endforeach()
list(APPEND QPT_MAN_PAGES ${QPT_PACKAGE_DOC}/QuarnPortalTester.1.gz)
add_custom_target(quarn_package_doc ALL DEPENDS ${QPT_MAN_PAGES} ${QPT_PACKAGE_DOC}/changelog.gz)
install(FILES ${QPT_MAN_PAGES} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${QPT_PACKAGE_DOC}/changelog.gz ${QPT_PACKAGE_DOC}/copyright
        DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/quarnportaltester)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarnportaltester)
set(CPACK_PACKAGE_VENDOR "QuarnPortalTester")
set(CPACK_PACKAGE_CONTACT "${QPT_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Desktop tester for the Quarn Portal SOAP service")
# The long description under the summary, as Debian shows it: lines of at most 80 characters.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Composes requests for the PrepareResponse operation as free text or through
forms made from an XML Schema, sends them and shows the answer as XML, as HTML
and as the raw SOAP envelopes. Includes a command-line runner, a demo service
and sample schemas.")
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
