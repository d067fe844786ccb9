# Debian packages, built by `make package` (cpack in the build folder):
#   quillmere       the program, its desktop entry, icon, AppStream
#                   metainfo and man page
#   libtabulon1     the Tabulon shared library
#   libtabulon-dev  its header, CMake package and pkg-config file
# Each package carries its copyright file and changelog, as Debian wants.

set(QM_PACKAGE_MAINTAINER "quillmere developers <developers@quillmere.org>")
set(QM_DEB_DOC_DIR ${CMAKE_BINARY_DIR}/deb-doc)
string(TIMESTAMP QM_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)

# The per-package documents: copyright, and the changelog compressed the
# way Debian compares them (gzip -9n, no name or time stamp inside).
find_program(QM_GZIP gzip REQUIRED)
function(qm_package_docs component package)
  set(dir ${QM_DEB_DOC_DIR}/${package})
  file(MAKE_DIRECTORY ${dir})
  configure_file(${PROJECT_SOURCE_DIR}/packaging/copyright ${dir}/copyright COPYONLY)
  file(WRITE ${dir}/changelog
    "${package} (${PROJECT_VERSION}) unstable; urgency=medium\n\n"
    "  * Release ${PROJECT_VERSION}.\n\n"
    " -- ${QM_PACKAGE_MAINTAINER}  ${QM_PACKAGE_DATE}\n")
  execute_process(COMMAND ${QM_GZIP} -9nf ${dir}/changelog)
  install(FILES ${dir}/copyright ${dir}/changelog.gz
    DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/${package} COMPONENT ${component})
endfunction()

qm_package_docs(tabulon libtabulon1)
qm_package_docs(tabulon_dev libtabulon-dev)
if(NOT QM_WRITER_ONLY)
  qm_package_docs(quillmere quillmere)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quillmere)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${QM_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
if(QM_WRITER_ONLY)
  set(CPACK_COMPONENTS_ALL tabulon tabulon_dev)
else()
  set(CPACK_COMPONENTS_ALL quillmere tabulon tabulon_dev)
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "")

set(CPACK_DEBIAN_QUILLMERE_PACKAGE_NAME quillmere)
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_SECTION misc)
# libpq is loaded when a server is named, so the automatic dependencies
# miss it.
set(CPACK_DEBIAN_QUILLMERE_PACKAGE_DEPENDS "libpq5")
set(CPACK_COMPONENT_QUILLMERE_DESCRIPTION
  "desktop database for one table of people\n"
  "quillmere keeps a table of people (identifier, first name, last name,\n"
  "gender): a browse window with two orders, type-to-locate, query by\n"
  "example and in-place editing; two printed reports with a print preview;\n"
  "an export to a spreadsheet and to a semicolon-separated text file.")

set(CPACK_DEBIAN_TABULON_PACKAGE_NAME libtabulon1)
set(CPACK_DEBIAN_TABULON_PACKAGE_SECTION libs)
# The library's shlibs file, and the trigger that runs ldconfig once after
# every package that installed libraries.
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
configure_file(${PROJECT_SOURCE_DIR}/packaging/libtabulon1.triggers ${CMAKE_BINARY_DIR}/deb-control/triggers COPYONLY)
set(CPACK_DEBIAN_TABULON_PACKAGE_CONTROL_EXTRA ${CMAKE_BINARY_DIR}/deb-control/triggers)
set(CPACK_COMPONENT_TABULON_DESCRIPTION
  "BIFF2 worksheet writer library\n"
  "Tabulon writes one worksheet in the BIFF2 record format (.xls) straight\n"
  "to disk through its ExcelWrite class: fonts, number formats, number, text\n"
  "and formula cells, column widths, page settings. This package holds the\n"
  "shared library.")

set(CPACK_DEBIAN_TABULON_DEV_PACKAGE_NAME libtabulon-dev)
set(CPACK_DEBIAN_TABULON_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_TABULON_DEV_PACKAGE_DEPENDS "libtabulon1 (= ${PROJECT_VERSION})")
set(CPACK_COMPONENT_TABULON_DEV_DESCRIPTION
  "BIFF2 worksheet writer library - development files\n"
  "Tabulon writes one worksheet in the BIFF2 record format (.xls) straight\n"
  "to disk through its ExcelWrite class. This package holds the header\n"
  "tabulon/excel_write.h, the CMake package (find_package(Tabulon)) and the\n"
  "pkg-config file.")

include(CPack)
