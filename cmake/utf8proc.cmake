# utf8proc is loaded by its name (dlopen) when an imported text first needs
# composing, not linked: the editor, the exports and the imports of ASCII
# never map it (some 20 KiB of each one's resident memory and a library's
# loading at every start). The tables' layer compiles against its
# header and loads the library by the name the library gives itself (its
# SONAME), which the package depends on (QV_UTF8PROC_PACKAGE, for
# cmake/packaging.cmake).
find_library(QV_UTF8PROC_FILE NAMES ${UTF8PROC_LIBRARIES} HINTS ${UTF8PROC_LIBRARY_DIRS})
if(NOT QV_UTF8PROC_FILE OR NOT CMAKE_OBJDUMP)
  message(FATAL_ERROR "utf8proc's library (or objdump, which reads its name) is not found")
endif()
execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${QV_UTF8PROC_FILE} OUTPUT_VARIABLE qv_utf8proc_headers
                ERROR_QUIET)
if(NOT qv_utf8proc_headers MATCHES "SONAME +([^ \n]+)")
  message(FATAL_ERROR "${QV_UTF8PROC_FILE} has no SONAME")
endif()
set(QV_UTF8PROC_SONAME ${CMAKE_MATCH_1})
target_include_directories(qv_tables PRIVATE ${UTF8PROC_INCLUDE_DIRS})
target_compile_definitions(qv_tables PRIVATE QV_UTF8PROC_LIBRARY="${QV_UTF8PROC_SONAME}")
target_link_libraries(qv_tables PRIVATE ${CMAKE_DL_LIBS})
# The Debian package that holds the library, for the package's Depends.
set(QV_UTF8PROC_PACKAGE "")
find_program(QV_DPKG dpkg)
if(QV_DPKG)
  get_filename_component(qv_utf8proc_real ${QV_UTF8PROC_FILE} REALPATH)
  get_filename_component(qv_utf8proc_dir ${qv_utf8proc_real} DIRECTORY)
  execute_process(COMMAND ${QV_DPKG} -S ${qv_utf8proc_dir}/${QV_UTF8PROC_SONAME}
                  OUTPUT_VARIABLE qv_utf8proc_owner ERROR_QUIET)
  if(qv_utf8proc_owner MATCHES "^([^:,]+)")
    set(QV_UTF8PROC_PACKAGE ${CMAKE_MATCH_1})
  endif()
endif()
