# defined_symbols(<out-var> <file> [TYPES <letters>] <nm flags>...): the names nm lists as
# defined in a file; with TYPES, only those whose nm type letter is one of <letters> (such as
# "TWi" for code).
function(defined_symbols out file)
  cmake_parse_arguments(PARSE_ARGV 2 arg "" "TYPES" "")
  execute_process(COMMAND ${NM} ${arg_UNPARSED_ARGUMENTS} --defined-only ${file}
                  OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${file}")
  endif()
  set(types "A-Za-z")
  if(DEFINED arg_TYPES)
    set(types "${arg_TYPES}")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${listing}")
  set(names "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-fA-F]* *[${types}] (.*)$")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()
