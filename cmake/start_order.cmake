# The code and the constants the editor uses from its start laid side by
# side. The kernel maps a program's file 64 KiB around each page the program
# touches (within the mapping the page is in), so the editor's resident
# memory is the 64 KiB windows that its start, its keys, F2 and F4 touch;
# spread over the whole file, as the compiler lays the functions out, they
# touch nearly all of it. Here:
#
# - every function is compiled into a section of its own
#   (-ffunction-sections), and quilvermarch is linked with the functions of
#   cmake/editor-start.order first, in its order, ahead of the rest of its
#   code (about 120 KiB: two windows);
# - the constants (.rodata) of the files that define those functions go
#   into the first, read-only part of the file, beside the tables the loader
#   reads anyway (one window), and the rest stay in the read-only part after
#   the code, which the editor then never touches;
# - the program's parts are aligned to 64 KiB (-z max-page-size), so that
#   they start where a window starts wherever the kernel places the program,
#   and the pages each part needs are the same in every run.
#
# The list is the output of quilvermarch-start-order (bench/start_order.cpp),
# which runs the editor through the benchmark's session and notes each
# function of the program's file as it first runs; the target start-order
# writes it anew (the functions run under TERM=screen, linux, tmux and vt100
# are among those run under xterm-256color). A function that is not in the
# list is laid out after the listed ones, as before, and costs the editor a
# window more when it runs: the test build.start_order_names names the
# functions of the list that the program no longer has, and
# build.start_order_complete (with the benchmark built) those the editor runs
# that the list lacks.
#
# Only an optimised build with GNU ld is ordered (the names are the
# optimiser's: its clones and what it inlines); -DQV_START_ORDER=OFF leaves
# the layout to the compiler and the linker.
option(QV_START_ORDER "Lay out the editor's start-up code side by side (cmake/editor-start.order)" ON)
set(QV_START_ORDER_LIST ${CMAKE_SOURCE_DIR}/cmake/editor-start.order)
# The compiler as the list records the one it was made with (one word).
set(QV_START_ORDER_COMPILER "${CMAKE_CXX_COMPILER_ID}-${CMAKE_CXX_COMPILER_VERSION}")
set(QV_START_ORDERED OFF)
if(QV_START_ORDER AND NOT QV_SANITIZE AND NOT QV_FUZZ AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
  # The linker the compiler runs, with the flags the build gives it.
  separate_arguments(qv_link_flags UNIX_COMMAND "${CMAKE_EXE_LINKER_FLAGS}")
  execute_process(COMMAND ${CMAKE_CXX_COMPILER} ${qv_link_flags} -Wl,--version
                  OUTPUT_VARIABLE qv_ld_version ERROR_QUIET)
  if(qv_ld_version MATCHES "GNU ld")
    set(QV_START_ORDERED ON)
    add_compile_options(-ffunction-sections)
  endif()
endif()

# quilvermarch laid out by the list; `layers` are the libraries it links,
# whose files are looked through for the functions of the list.
function(qv_start_order target layers)
  if(NOT QV_START_ORDERED)
    return()
  endif()
  set(script ${CMAKE_BINARY_DIR}/editor-start.ld)
  set(libraries "")
  foreach(layer ${layers})
    list(APPEND libraries "$<TARGET_FILE:qv_${layer}>")
  endforeach()
  string(JOIN "|" joined ${libraries})
  add_custom_command(
    OUTPUT ${script}
    COMMAND ${CMAKE_COMMAND} -DMODE=script -DLIST=${QV_START_ORDER_LIST} -DNM=${CMAKE_NM}
            "-DLIBRARIES=${joined}" -DOUTPUT=${script}
            -P ${CMAKE_SOURCE_DIR}/cmake/start_order_script.cmake
    DEPENDS ${QV_START_ORDER_LIST} ${CMAKE_SOURCE_DIR}/cmake/start_order_script.cmake ${libraries}
    COMMENT "Laying out the editor's start from cmake/editor-start.order"
    VERBATIM)
  add_custom_target(${target}_start_order DEPENDS ${script})
  add_dependencies(${target} ${target}_start_order)
  target_link_options(${target} PRIVATE -Wl,-T,${script} -Wl,-z,max-page-size=0x10000)
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${script})
endfunction()

# The test that the list still names functions of the program.
function(qv_start_order_test target)
  if(NOT QV_START_ORDERED)
    return()
  endif()
  add_test(NAME build.start_order_names
           COMMAND ${CMAKE_COMMAND} -DMODE=check -DLIST=${QV_START_ORDER_LIST} -DNM=${CMAKE_NM}
                   -DPROGRAM=$<TARGET_FILE:${target}> -DCOMPILER=${QV_START_ORDER_COMPILER}
                   -P ${CMAKE_SOURCE_DIR}/cmake/start_order_script.cmake)
  set_tests_properties(build.start_order_names PROPERTIES SKIP_REGULAR_EXPRESSION "skipped: ")
endfunction()
