# Installation (`cmake --install BUILD [--prefix DIR]`) and the Debian package (`cpack -G DEB`
# in the build directory): the command, the server library, the platform library, and the
# platform's headers with a pkg-config file for a program that hosts pages itself. Each
# binary finds its libraries relative to itself, so an installed tree works wherever it is
# unpacked. Included once, from the top-level CMakeLists.txt, after every target is made.
include(GNUInstallDirs)

file(RELATIVE_PATH kelvo_bin_to_lib ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_LIBDIR})
set_target_properties(kelvo_tool PROPERTIES INSTALL_RPATH "$ORIGIN/${kelvo_bin_to_lib}")
set_target_properties(kelvo kelvo_platform PROPERTIES INSTALL_RPATH "$ORIGIN")

install(TARGETS kelvo_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS kelvo kelvo_platform LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
# The headers keep their paths below src/ ("platform/automation/dispatch.h"); the Windows
# binding's and its compatibility shims are not for this platform.
install(DIRECTORY ${CMAKE_SOURCE_DIR}/src/platform/
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelvo/platform
  FILES_MATCHING PATTERN "*.h"
  PATTERN "win32" EXCLUDE
  PATTERN "compat" EXCLUDE)
# The pkg-config file finds the prefix from where it lies, as the binaries find their
# libraries.
file(RELATIVE_PATH KELVO_PC_TO_PREFIX ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
configure_file(${CMAKE_SOURCE_DIR}/packaging/kelvo.pc.in ${CMAKE_BINARY_DIR}/kelvo.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/kelvo.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${CMAKE_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES ${CMAKE_SOURCE_DIR}/packaging/kelvo-serve.service
  DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvo)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Kelvo Upload")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Upload component for server-side pages, with an upload server (kelvo serve) and CGI program")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Kelvo Upload maintainers <maintainers@kelvo.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION web)
# The dependencies are what the binaries link (libstdc++, libmicrohttpd, ...), as
# dpkg-shlibdeps reads them; the package's own libraries are found in its tree.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The database clients are loaded when a connection first needs one, so no binary names
# them: they are declared by hand.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libsqlite3-0, libpq5")
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR})
include(CPack)
