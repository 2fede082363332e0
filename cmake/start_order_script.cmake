# cmake -P cmake/start_order_script.cmake, from cmake/start_order.cmake:
#
#   -DMODE=script -DLIST=editor-start.order -DNM=nm -DLIBRARIES=a.a|b.a -DOUTPUT=x.ld
#       writes the linker script that lays out the listed functions first and
#       puts the constants of the files that define them in the first part
#       of the program (read by GNU ld with -T; INSERT keeps its own script);
#   -DMODE=check -DLIST=editor-start.order -DNM=nm -DPROGRAM=quilvermarch -DCOMPILER=GNU-12.2.0
#       fails, naming them, when functions of the list are not in the program;
#       says "skipped" when the list was made with another compiler.

# The list's names, without its comments.
file(STRINGS ${LIST} names REGEX "^[^#]")

if(MODE STREQUAL "check")
  file(STRINGS ${LIST} made_with REGEX "^# compiler: ")
  string(REPLACE "# compiler: " "" made_with "${made_with}")
  if(made_with AND COMPILER AND NOT made_with STREQUAL COMPILER)
    message(STATUS "skipped: ${LIST} was made with ${made_with}, this build's compiler is "
                   "${COMPILER}; `cmake --build build --target start-order` makes it anew")
    return()
  endif()
  execute_process(COMMAND ${NM} --defined-only ${PROGRAM} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${PROGRAM}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line ${lines})
    if(line MATCHES "^[0-9a-f]+ [tTwW] (.+)$")
      set("have_${CMAKE_MATCH_1}" ON)
    endif()
  endforeach()
  set(missing "")
  foreach(name ${names})
    if(NOT DEFINED "have_${name}")
      list(APPEND missing "${name}")
    endif()
  endforeach()
  list(LENGTH names count)
  if(missing)
    list(LENGTH missing n)
    list(JOIN missing "\n  " shown)
    message(FATAL_ERROR "${n} of the ${count} functions of ${LIST} are not in ${PROGRAM}:\n  "
                        "${shown}\nThe list is out of date (a function renamed or removed): "
                        "`cmake --build build --target start-order` makes it anew from the "
                        "program as it is now; commit cmake/editor-start.order.")
  endif()
  message(STATUS "all ${count} functions of ${LIST} are in ${PROGRAM}")
  return()
endif()

# The files (archive members) that define a listed function, each where only
# one file defines it: the copies of an inline function or of a local clone
# that many files hold tell nothing of where the editor's constants are.
string(REPLACE "|" ";" libraries "${LIBRARIES}")
foreach(name ${names})
  set("listed_${name}" ON)
endforeach()
foreach(library ${libraries})
  execute_process(COMMAND ${NM} -A --defined-only ${library} OUTPUT_VARIABLE symbols
                  RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "${NM} cannot read ${library}")
  endif()
  get_filename_component(archive ${library} NAME)
  string(REGEX MATCHALL "[^\n]+" lines "${symbols}")
  foreach(line ${lines})
    # (The match is read in the next command: an if's own arguments are
    # expanded before it matches.)
    if(NOT line MATCHES ":([^:]+):[0-9a-f]+ [tTwW] (.+)$")
      continue()
    endif()
    set(name "${CMAKE_MATCH_2}")
    if(DEFINED "listed_${name}")
      list(APPEND "where_${name}" "${archive}:${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
set(owners "")
foreach(name ${names})
  if(DEFINED "where_${name}")
    list(REMOVE_DUPLICATES "where_${name}")
    list(LENGTH "where_${name}" n)
    if(n EQUAL 1)
      list(APPEND owners ${where_${name}})
    endif()
  endif()
endforeach()
list(REMOVE_DUPLICATES owners)
list(SORT owners)

set(text "/* Made from ${LIST} by cmake/start_order_script.cmake. */\n")
string(APPEND text "SECTIONS\n{\n  .text.editor_start :\n  {\n")
# The C runtime's start (_start, and the frame set-up the loader calls) is in
# its start files, whose code is not in sections of its own.
string(APPEND text "    *crt1.o(.text)\n    *crti.o(.text)\n    *crtbegin*.o(.text)\n")
foreach(name ${names})
  string(APPEND text "    *(.text.${name} .text.startup.${name} .text.hot.${name})\n")
endforeach()
string(APPEND text "  }\n}\nINSERT BEFORE .text;\n")
# After the loader's tables, before the code: in the program's first,
# read-only part.
string(APPEND text "SECTIONS\n{\n  .rodata.editor_start :\n  {\n")
foreach(owner ${owners})
  string(APPEND text "    *${owner}(.rodata .rodata.*)\n")
endforeach()
string(APPEND text "  }\n}\nINSERT AFTER .rela.plt;\n")
file(WRITE ${OUTPUT}.new "${text}")
file(RENAME ${OUTPUT}.new ${OUTPUT})
