# The AVX2 unit of the filter kernel must define nothing with external linkage but its entry.
# An inline function it emitted as a weak symbol could be picked by the linker for every caller,
# and would then run AVX2 instructions on processors without them.
execute_process(COMMAND ${NM} -g --defined-only ${OBJECT} OUTPUT_VARIABLE defined RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${OBJECT}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${defined}")
set(names "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
list(LENGTH names count)
if(NOT count EQUAL 1 OR NOT names MATCHES "computeWide")
  message(FATAL_ERROR "the AVX2 unit defines '${names}', expected only its computeWide entry")
endif()
message(STATUS "the AVX2 unit defines only ${names}")
