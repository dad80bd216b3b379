# Checks a built plug-in binary as a host's loader sees it: the dynamic symbol table exports
# its entry point ENTRY and nothing else, and the only libraries needed are the C library, its
# mathematics library and the dynamic loader.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
defined_symbols(exported ${PLUGIN} -D)
if(NOT "${exported}" STREQUAL "${ENTRY}")
  message(FATAL_ERROR "exported symbols are '${exported}', expected only ${ENTRY}")
endif()

execute_process(COMMAND ${READELF} -d ${PLUGIN} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_lines "${dynamic}")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${line}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|ld-linux.*)$")
    message(FATAL_ERROR "plug-in needs ${lib}; only libc and libm are allowed")
  endif()
  message(STATUS "needs ${lib}")
endforeach()

execute_process(COMMAND ${OBJDUMP} -T ${PLUGIN} OUTPUT_VARIABLE symbols)
string(REGEX MATCHALL "GLIBC_[0-9.]+" versions "${symbols}")
list(REMOVE_DUPLICATES versions)
list(SORT versions COMPARE NATURAL)
list(POP_BACK versions newest)
message(STATUS "newest glibc symbol version required: ${newest}")
