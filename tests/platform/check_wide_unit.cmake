# A unit built for a wider vector unit than the baseline's (ORVANE_WIDE_UNITS in the top
# CMakeLists.txt: the filter kernel's, the silence test's and the design's cross sums' units for
# AVX2 or NEON) must define no code with external linkage but its entries (ENTRY, a regular
# expression). An inline function it emitted as a weak symbol could be picked by the linker for
# every caller, and would then run those instructions on processors without them. Data is no
# such danger: the sanitizer builds give the header constants the unit reads a symbol of their
# own, and their bytes are the same for every unit.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
# Code: text (T), weak (W) and indirect (i) symbols.
defined_symbols(names ${OBJECT} TYPES "TWi" -g)
list(LENGTH names count)
set(others "${names}")
list(FILTER others EXCLUDE REGEX "${ENTRY}")
if(count EQUAL 0 OR others)
  message(FATAL_ERROR "the wide unit defines '${names}', expected only its ${ENTRY} entries")
endif()
message(STATUS "the wide unit defines only ${names}")
