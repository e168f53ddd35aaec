# The Debian package (`make deb`): CPack's DEB generator packs whatever the install rules put in
# the tree, so that a new install rule reaches the package with nothing to list twice; the
# package's dependencies come from dpkg-shlibdeps, and its own libraries get a shlibs file and the
# ldconfig trigger (cmake/debian_ldconfig_trigger.cmake). tools/build-deb configures a tree for
# /usr for it.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME stopwell)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "stopwell developers <stopwell@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "end a running application by its process name, gracefully first")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
  "stopwell asks an application to close itself, waits for its processes to go, and sends
SIGKILL to what is left.
The package also holds the bridge library libvantle with its header, pkg-config file and CMake
package, the process snapshot library libpexor, and the header-only JSON library velum.")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
set(CPACK_OUTPUT_FILE_PREFIX ${PROJECT_BINARY_DIR}/package)
set(CPACK_POST_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_ldconfig_trigger.cmake)
include(CPack)
