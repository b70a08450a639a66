# Run by CPack once the package's files are staged, before it packs them: adds
# what every Debian package carries in /usr/share/doc/kesmaint, the copyright
# file and the changelog, and compresses the manual page and the changelog as
# Debian requires. A plain `cmake --install` runs none of this: its manual page
# stays uncompressed, as man reads it either way.
#
# Set by packaging.cmake through CPackConfig.cmake:
#   CPACK_KESMAINT_LICENSE    the project's LICENSE (the MIT licence)
#   CPACK_KESMAINT_CHANGELOG  the changelog, its signature line @MAINTAINER@

set(usr "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(doc "${usr}/share/doc/${CPACK_PACKAGE_NAME}")
set(page "${usr}/share/man/man1/${CPACK_PACKAGE_NAME}.1")

# `gzip -9n` leaves the file's name and time out of the header, so that the same
# sources always give the same package.
find_program(KESMAINT_GZIP gzip)
if(NOT KESMAINT_GZIP)
  message(FATAL_ERROR "gzip not found: the package's manual page and changelog must be compressed")
endif()
function(compress file)
  execute_process(COMMAND "${KESMAINT_GZIP}" -9nf "${file}" RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "gzip -9n ${file} failed: ${status}")
  endif()
endfunction()

# The copyright file in the machine-readable format: the holder from LICENSE's
# "Copyright (c)" line, the licence from its grant to its end, one space in front
# of every line and a "." standing for each empty one. Debian's name for this
# MIT text is Expat.
file(READ "${CPACK_KESMAINT_LICENSE}" license)
if(NOT license MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "${CPACK_KESMAINT_LICENSE}: no \"Copyright (c)\" line")
endif()
set(holder "${CMAKE_MATCH_1}")
string(FIND "${license}" "Permission is hereby granted" grant_start)
if(grant_start LESS 0)
  message(FATAL_ERROR "${CPACK_KESMAINT_LICENSE}: no \"Permission is hereby granted\"")
endif()
string(SUBSTRING "${license}" ${grant_start} -1 grant)
string(STRIP "${grant}" grant)
string(REPLACE "\n\n" "\n.\n" grant "${grant}")
string(REPLACE "\n" "\n " grant "${grant}")
file(WRITE "${doc}/copyright"
  "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
  "Upstream-Name: ${CPACK_PACKAGE_NAME}\n"
  "\n"
  "Files: *\n"
  "Copyright: ${holder}\n"
  "License: Expat\n"
  " ${grant}\n")

# The changelog, signed by whoever the package names as its maintainer.
set(MAINTAINER "${CPACK_DEBIAN_PACKAGE_MAINTAINER}")
configure_file("${CPACK_KESMAINT_CHANGELOG}" "${doc}/changelog" @ONLY)
compress("${doc}/changelog")

compress("${page}")
