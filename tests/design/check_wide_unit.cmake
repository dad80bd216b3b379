# The AVX2 unit of the design's cross sums must define nothing with external linkage but its
# entries: an inline function it emitted as a weak symbol could be picked by the linker for every
# caller, and would then run AVX2 instructions on processors without them.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
defined_symbols(names ${OBJECT} -g)
list(LENGTH names count)
set(others "${names}")
list(FILTER others EXCLUDE REGEX "addCrossSums(Two)?Wide")
if(NOT count EQUAL 2 OR others)
  message(FATAL_ERROR "the AVX2 unit defines '${names}', expected only its two entries")
endif()
message(STATUS "the AVX2 unit defines only ${names}")
