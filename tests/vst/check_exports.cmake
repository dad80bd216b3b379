# Checks a built plug-in binary as a host's loader sees it: the dynamic symbol table exports
# its entry point ENTRY and nothing else; the only libraries needed are the C library, its
# mathematics library, the dynamic loader and libgcc_s.so.1 (the unwinder, present on every
# glibc system); no transcendental function of the mathematics library is imported, since each
# libm rounds those its own way and the product computes them itself (numeric/); and no symbol
# version is newer than glibc 2.17 or GCC 7, so that the binary loads on every glibc since 2.17.
include(${CMAKE_CURRENT_LIST_DIR}/../support/defined_symbols.cmake)
defined_symbols(exported ${PLUGIN} -D)
if(NOT "${exported}" STREQUAL "${ENTRY}")
  message(FATAL_ERROR "exported symbols are '${exported}', expected only ${ENTRY}")
endif()

execute_process(COMMAND ${READELF} -d ${PLUGIN} OUTPUT_VARIABLE dynamic)
string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[([^]]+)\\]" needed_lines "${dynamic}")
foreach(line IN LISTS needed_lines)
  string(REGEX REPLACE ".*\\[([^]]+)\\]" "\\1" lib "${line}")
  if(NOT lib MATCHES "^(libc\\.so\\.6|libm\\.so\\.6|libgcc_s\\.so\\.1|ld-linux.*)$")
    message(FATAL_ERROR "plug-in needs ${lib}; only libc, libm and libgcc_s are allowed")
  endif()
  message(STATUS "needs ${lib}")
endforeach()

# Exact operations (sqrt, fma, floor, ceil, round, trunc, lround, ...) round alike everywhere
# and may come from libm; the functions below may not, in any precision or complex form.
execute_process(COMMAND ${READELF} --dyn-syms -W ${PLUGIN} OUTPUT_VARIABLE dynamic_symbols)
string(REGEX MATCHALL " UND [A-Za-z0-9_]+" imports "${dynamic_symbols}")
string(CONCAT transcendental "^c?(a?(sin|cos|tan)h?|atan2|sincos|exp(2|10|m1)?|log(2|10|1p)?"
       "|pow(10)?|hypot|cbrt|erfc?|lgamma(_r)?|tgamma|j[01n]|y[01n]|abs|arg)[fl]?$")
set(found "")
foreach(entry IN LISTS imports)
  string(REGEX REPLACE "^ UND " "" name "${entry}")
  if(name MATCHES "${transcendental}" AND NOT name STREQUAL "abs")
    list(APPEND found ${name})
  endif()
endforeach()
if(found)
  message(FATAL_ERROR "plug-in imports transcendental functions of libm: ${found}")
endif()

# The version needs are what the loader checks before it binds a single symbol: one version
# missing from the system's libraries and the host cannot load the plug-in at all.
execute_process(COMMAND ${READELF} -V ${PLUGIN} OUTPUT_VARIABLE version_info)
string(REGEX MATCH "'\\.gnu\\.version_r'.*" version_needs "${version_info}")
string(REGEX MATCHALL "Name: [A-Z]+_[0-9.]+" needed_versions "${version_needs}")

function(require_at_most family limit)
  set(newest "")
  foreach(entry IN LISTS needed_versions)
    if(entry MATCHES "^Name: ${family}_([0-9.]+)$" AND CMAKE_MATCH_1 VERSION_GREATER "${newest}")
      set(newest ${CMAKE_MATCH_1})
    endif()
  endforeach()
  if(newest STREQUAL "")
    if(family STREQUAL "GLIBC")  # every binary needs some: none found means a broken listing
      message(FATAL_ERROR "no ${family}_ version needs found in ${PLUGIN}")
    endif()
    return()
  endif()
  message(STATUS "newest ${family} symbol version required: ${family}_${newest}")
  if(newest VERSION_GREATER limit)
    message(FATAL_ERROR "plug-in needs ${family}_${newest}; at most ${family}_${limit} is allowed")
  endif()
endfunction()
require_at_most(GLIBC 2.17)
require_at_most(GCC 7.0.0)
