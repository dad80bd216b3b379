# A unit built for a wider vector unit than the baseline's (ORVANE_WIDE_UNITS in the top
# CMakeLists.txt: the filter kernel's, the silence test's and the design's cross sums' units for
# AVX2 or NEON) must define no code with external linkage but its entries (ENTRY, a regular
# expression). An inline function it emitted as a weak symbol could be picked by the linker for
# every caller, and would then run those instructions on processors without them. Data is no
# such danger: the sanitizer builds give the header constants the unit reads a symbol of their
# own, and their bytes are the same for every unit.
# OBJECTS: the unit's objects, separated by '|': the build's own and the unit compiled at each
# optimisation level.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
string(REPLACE "|" ";" objects "${OBJECTS}")
foreach(object IN LISTS objects)
  # Code: text (T), weak (W) and indirect (i) symbols.
  defined_symbols(names ${object} TYPES "TWi" -g)
  list(LENGTH names count)
  set(others "${names}")
  list(FILTER others EXCLUDE REGEX "${ENTRY}")
  string(REGEX REPLACE ".*/([^/]+)\\.dir/.*" "\\1" target "${object}")
  if(count EQUAL 0 OR others)
    message(FATAL_ERROR "${target}'s object defines '${names}', expected only its ${ENTRY} entries")
  endif()
  message(STATUS "${target}'s object defines only ${names}")
endforeach()
