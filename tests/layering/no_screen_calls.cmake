# The record file sees the console for its ending signals, its trace writer
# and its writes to a descriptor alone: no file of records/ (or of tables/,
# which sees no console at all) includes the console's screen, its standard
# output driver, its backends or the headless console. Run with
# cmake -DQV_SOURCE_DIR=<the source tree> -P no_screen_calls.cmake.
file(GLOB sources ${QV_SOURCE_DIR}/records/*.cpp ${QV_SOURCE_DIR}/records/*.h
     ${QV_SOURCE_DIR}/tables/*.cpp ${QV_SOURCE_DIR}/tables/*.h)
set(found "")
foreach(source ${sources})
  file(STRINGS ${source} lines REGEX "#include \"console/(console|ansi|backend|headless)\\.h\"")
  foreach(line ${lines})
    file(RELATIVE_PATH name ${QV_SOURCE_DIR} ${source})
    list(APPEND found "${name}: ${line}")
  endforeach()
endforeach()
if(NOT sources)
  message(FATAL_ERROR "no sources under ${QV_SOURCE_DIR}/records and tables")
endif()
if(found)
  list(JOIN found "\n  " lines)
  message(FATAL_ERROR "the record file or the tables reach the screen:\n  ${lines}")
endif()
