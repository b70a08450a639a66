# Installation of the manual page, the Debian package, and the tests of both.
# Included at the end of the top-level CMakeLists.txt, so that every install()
# rule of the program is known before CPack is set up.
#
#   cmake --install build --prefix /usr/local     # program and manual page
#   cd build && cpack -G DEB                       # kesmaint_<version>_<arch>.deb
#
# The package also carries the copyright file and the changelog, and its manual
# page compressed (debian-docs.cmake).

include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/doc/kesmaint.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

set(CPACK_GENERATOR "DEB")
set(CPACK_PACKAGE_NAME "kesmaint")
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
# Whoever publishes the package is its maintainer and sets this. The default says
# that nobody has, at an address that can never be delivered (.invalid is
# reserved for that).
set(KESMAINT_MAINTAINER "KESMAINT_MAINTAINER not set <unset@maintainer-not-set.invalid>"
    CACHE STRING "Maintainer of the Debian package: \"Name <address>\"")
set(CPACK_PACKAGE_CONTACT "${KESMAINT_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "maintenance utility for the files of the KESMER bulletin-board door")
# The long description, one line of the control file each.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "kesmaint is the operator's full-screen text tool for the KESMER door."
  "It validates kesmer question files against the door's limits, and"
  "resets one kesmer or all kesmers for all users: the marks in the user"
  "records, the tallies in the totals record and the comments. Each record"
  "is changed under a byte-range lock, so the door may keep running on"
  "other nodes.")
set(CPACK_PACKAGING_INSTALL_PREFIX "/usr")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION "utils")
set(CPACK_DEBIAN_PACKAGE_PRIORITY "optional")
# The libraries the program really links come from dpkg-shlibdeps where CPack can
# run it (it also needs the `file` utility to pick out the binaries); without
# either, the C and C++ runtime it always needs.
find_program(KESMAINT_DPKG_SHLIBDEPS dpkg-shlibdeps)
find_program(KESMAINT_FILE_UTILITY file)
if(KESMAINT_DPKG_SHLIBDEPS AND KESMAINT_FILE_UTILITY)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6")
endif()

# The version has no Debian revision: the package is made from these sources
# alone, a native package, so its changelog is changelog.gz.
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/debian-docs.cmake)
set(CPACK_KESMAINT_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_KESMAINT_CHANGELOG ${CMAKE_CURRENT_LIST_DIR}/changelog.in)

include(CPack)

if(NOT BUILD_TESTING)
  return()
endif()

# The package test builds the .deb in a scratch directory, so it never touches
# what `cpack` leaves in the build tree.
add_test(NAME package_deb
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test-package.sh
                 ${CMAKE_BINARY_DIR} ${CMAKE_CPACK_COMMAND} ${PROJECT_VERSION})
add_test(NAME man_page
         COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/test-manpage.sh ${PROJECT_SOURCE_DIR}/doc/kesmaint.1
                 ${PROJECT_VERSION})
set_tests_properties(package_deb PROPERTIES SKIP_RETURN_CODE 77)
