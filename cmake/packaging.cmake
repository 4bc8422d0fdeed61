# The manual page, the copyright and the changelog, and the Debian package
# built by `cpack -G DEB` in a configured and built tree. Included from the
# top-level CMakeLists.txt after GNUInstallDirs and the program's install
# rule.

# The manual page and the changelog are installed as they are, so that
# `man -l PREFIX/share/man/man1/locatrix.1` reads the page; the package
# holds both gzip-compressed, as Debian wants, and the program without its
# .comment section, by a script that CPack runs on its staging tree.
install(FILES "${PROJECT_SOURCE_DIR}/man/locatrix.1" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${PROJECT_SOURCE_DIR}/debian/copyright" "${PROJECT_SOURCE_DIR}/debian/changelog"
        DESTINATION "${CMAKE_INSTALL_DOCDIR}")
set(CPACK_PRE_BUILD_SCRIPTS "${PROJECT_SOURCE_DIR}/cmake/compress-docs.cmake")
set(CPACK_LOCATRIX_OBJCOPY "${CMAKE_OBJCOPY}")

# The package is native: its version is the project version, which the
# newest entry of debian/changelog names (cmake/version.cmake checks it).
set(LOCATRIX_MAINTAINER
    "locatrix maintainers <maintainers@users.noreply.c-seed-7a7e9943.example>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME locatrix)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "locatrix")
set(CPACK_PACKAGE_CONTACT "${LOCATRIX_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "back-of-the-book index builder for plain text documents")
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${LOCATRIX_MAINTAINER}")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The extended description; CPack puts the summary above it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "locatrix reads a text document and a file of words, phrases or character
groups, one to a line, and writes an index file that lists, for each of
them in the order given, the numbers of the document lines that contain
it. Matching is by plain substring, case-insensitive for the ASCII letters
by default or case-sensitive on request.")
# dpkg-shlibdeps fills Depends from the libraries the program links.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/build/")

include(CPack)
