# Installation and the Debian package.
#
#   cmake --install build --prefix /usr/local   installs the programs and the manual pages
#   (cd build && cpack -G DEB)                  builds quilvermarch_<version>_<arch>.deb
#
# The manual pages carry the project's version on their title line and are
# compressed with gzip -9n when gzip is there (no name and no time stamp in the
# file, so the package is the same on every build), as Debian wants them.
include(GNUInstallDirs)

install(TARGETS quilvermarch quilvermarch-keys quilvermarch-gendata
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# The workbook modes' programs, which quilvermarch finds in ../libexec/quilvermarch.
install(TARGETS ${QV_WORKBOOK_PROGRAMS} RUNTIME DESTINATION ${CMAKE_INSTALL_LIBEXECDIR}/quilvermarch)

# --- Manual pages -------------------------------------------------------------
set(QV_MAN_PAGES quilvermarch.1 quilvermarch-keys.1 quilvermarch-gendata.1)

find_program(QV_GZIP gzip)
set(QV_MAN_DIR ${CMAKE_BINARY_DIR}/man)
set(QV_MAN_OUTPUTS "")
foreach(page ${QV_MAN_PAGES})
  set(source ${CMAKE_SOURCE_DIR}/docs/${page})
  # The page with the version of this build on its title line.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
  file(READ ${source} text)
  string(REGEX REPLACE "\"quilvermarch [0-9][^\"]*\"" "\"quilvermarch ${PROJECT_VERSION}\"" text
                       "${text}")
  file(CONFIGURE OUTPUT ${QV_MAN_DIR}/${page} CONTENT "${text}" @ONLY)
  if(QV_GZIP)
    add_custom_command(
      OUTPUT ${QV_MAN_DIR}/${page}.gz
      COMMAND ${QV_GZIP} -9nc ${page} > ${page}.gz
      DEPENDS ${QV_MAN_DIR}/${page}
      WORKING_DIRECTORY ${QV_MAN_DIR}
      COMMENT "Compressing the manual page ${page}"
      VERBATIM)
    list(APPEND QV_MAN_OUTPUTS ${QV_MAN_DIR}/${page}.gz)
  else()
    list(APPEND QV_MAN_OUTPUTS ${QV_MAN_DIR}/${page})
  endif()
endforeach()
add_custom_target(man_pages ALL DEPENDS ${QV_MAN_OUTPUTS})
install(FILES ${QV_MAN_OUTPUTS} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

install(FILES ${CMAKE_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The copyright file, in the machine-readable form Debian wants in the
# documentation directory of every package, made from LICENSE (the MIT
# licence, which Debian calls Expat): its copyright line and its text.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/LICENSE)
file(STRINGS ${CMAKE_SOURCE_DIR}/LICENSE QV_LICENSE_LINES)
set(QV_COPYRIGHT_HOLDER "")
set(QV_LICENSE_TEXT "")
set(QV_LICENSE_BODY FALSE)
foreach(line IN LISTS QV_LICENSE_LINES)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    set(QV_COPYRIGHT_HOLDER "${CMAKE_MATCH_1}")
    set(QV_LICENSE_BODY TRUE)
  elseif(QV_LICENSE_BODY AND line STREQUAL "" AND QV_LICENSE_TEXT STREQUAL "")
    # the empty line after the copyright line
  elseif(QV_LICENSE_BODY AND line STREQUAL "")
    string(APPEND QV_LICENSE_TEXT " .\n")
  elseif(QV_LICENSE_BODY)
    string(APPEND QV_LICENSE_TEXT " ${line}\n")
  endif()
endforeach()
if(QV_COPYRIGHT_HOLDER STREQUAL "" OR QV_LICENSE_TEXT STREQUAL "")
  message(FATAL_ERROR "LICENSE has no copyright line followed by the licence's text")
endif()
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/copyright CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: quilvermarch
Upstream-Contact: Quilvermarch developers <dev@quilvermarch.invalid>

Files: *
Copyright: ${QV_COPYRIGHT_HOLDER}
License: Expat

License: Expat
${QV_LICENSE_TEXT}" @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/doc/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# The package's change log, which Debian wants in the documentation directory
# of every package. The date (the day only, so that the file stays the same
# over a day's builds) honours SOURCE_DATE_EPOCH.
string(TIMESTAMP QV_CHANGELOG_DATE "%a, %d %b %Y 00:00:00 +0000" UTC)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog CONTENT
"quilvermarch (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}.

 -- Quilvermarch developers <dev@quilvermarch.invalid>  ${QV_CHANGELOG_DATE}
")
if(QV_GZIP)
  add_custom_command(
    OUTPUT ${CMAKE_BINARY_DIR}/doc/changelog.gz
    COMMAND ${QV_GZIP} -9nc changelog > changelog.gz
    DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/doc
    VERBATIM)
  add_custom_target(changelog ALL DEPENDS ${CMAKE_BINARY_DIR}/doc/changelog.gz)
  set(QV_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog.gz)
else()
  set(QV_CHANGELOG ${CMAKE_BINARY_DIR}/doc/changelog)
endif()
install(FILES ${QV_CHANGELOG} DESTINATION ${CMAKE_INSTALL_DOCDIR}
        PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

# --- The Debian package ---------------------------------------------------------
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quilvermarch)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Quilvermarch developers <dev@quilvermarch.invalid>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "full-screen editor for the Ostrakmoor v1.03d item data file")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Quilvermarch developers <dev@quilvermarch.invalid>")
set(CPACK_DEBIAN_PACKAGE_SECTION editors)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
# Directories in the package are 0755 whatever the builder's umask.
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ
                                                GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
# The long description; CPack puts the summary before it as the first line
# and indents it as the control file wants (an empty line becomes " .").
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "Quilvermarch edits dalvex.dat, the item data file of the game Ostrakmoor
v1.03d (records of 195 bytes, records 1 to 200), in a text terminal. It shows
one record at a time in a nine-field form: browse with PgUp and PgDn or by
record number, change the fields, store a record (F1), search the two name
fields (F2, F3) and write a plain-text listing of all records (F4). The file
is written one record at a time and nothing else in it is changed.

The tables go out and come back as CSV, JSON Lines or a workbook (xlsx).
The package also holds quilvermarch-keys, which shows the key codes your
terminal sends, and quilvermarch-gendata, which writes a sample data file.")

# The library dependencies come from the programs themselves when
# dpkg-shlibdeps is there (dpkg-dev); otherwise the ones the programs link.
find_program(QV_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QV_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # utf8proc is loaded when an import needs it (cmake/utf8proc.cmake): no
  # program names it among the libraries it needs, so dpkg-shlibdeps does
  # not see it.
  if(QV_UTF8PROC_PACKAGE)
    set(CPACK_DEBIAN_PACKAGE_DEPENDS ${QV_UTF8PROC_PACKAGE})
  endif()
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS
      "libc6, libgcc-s1, libstdc++6, libtinfo6, libxlsxwriter4, libminizip1, libexpat1, zlib1g, libutf8proc2")
endif()

include(CPack)

# Everything an install puts in place, without the tests and the benchmark:
# `cmake --build build --target programs` (tools/run.sh builds it).
add_custom_target(programs)
add_dependencies(programs quilvermarch ${QV_WORKBOOK_PROGRAMS} quilvermarch-keys
                 quilvermarch-gendata man_pages)
if(TARGET changelog)
  add_dependencies(programs changelog)
endif()
