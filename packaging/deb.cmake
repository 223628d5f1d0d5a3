# The Debian package: `cpack -G DEB` in the build tree.
#
# One package, runtime and development together: the library has no other
# users to share a runtime package with, its development part is a handful
# of small files, and the filter's private directory belongs to both.
set(VUDIR_PACKAGE_MAINTAINER "vudir maintainers <maintainers@users.noreply.c-seed-75bc823b.example>"
    CACHE STRING "The Debian package's Maintainer field")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vudir)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VUDIR_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter and C library for OfficeWriter documents")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION "owconv converts OfficeWriter word-processing documents
to text, HTML, JSON and other formats, streaming, in memory that does not
grow with the document. The package also holds the import filter it loads,
the C library libvwhost with its headers, pkg-config and CMake files, and
the Python module owconv built on that library.")
set(CPACK_DEBIAN_PACKAGE_SECTION text)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)

set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)

# Depends from the libraries the binaries need; the Python module is an
# extra, so python3 is only recommended, and the package installs on a
# system without it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS python3)
# libvwhost.so.1 is a public library in /usr/lib: a shlibs file for the
# packages built against it, and the ldconfig trigger (CPack's postrm calls
# ldconfig as well; our postinst takes the place of CPack's, the trigger
# doing its one call). CPack warns that the three libraries in
# /usr/lib/vudir are "missing soname or soversion" and leaves them out of
# shlibs: rightly, as the filter is loaded by path and its two services
# through its RUNPATH; nothing outside the package may link against them.
# The Python package's byte code is made and cleared as Debian's Python
# packages do it: py3compile in postinst, py3clean in prerm.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/triggers
    ${CMAKE_CURRENT_LIST_DIR}/postinst ${CMAKE_CURRENT_LIST_DIR}/prerm)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
if(CMAKE_CROSSCOMPILING AND CMAKE_SYSTEM_PROCESSOR STREQUAL "aarch64")
  set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE arm64)
endif()

set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/compress_man_pages.cmake)

include(CPack)
