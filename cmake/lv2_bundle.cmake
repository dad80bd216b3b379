# The LV2 edition: the same effects (both editions, two plug-ins) behind the LV2 wrapper in lv2/,
# as the bundle <build>/orvane.lv2/ (manifest.ttl, the plug-ins' and the presets' Turtle and the
# binary, named below), and the presets of both formats, written at build time from the one table
# presets/presets.txt.

include(CheckIncludeFileCXX)
check_include_file_cxx(lv2/core/lv2.h ORVANE_HAVE_LV2_HEADERS)
if(NOT ORVANE_HAVE_LV2_HEADERS)
  message(FATAL_ERROR "the LV2 headers are missing: install Debian's lv2-dev "
                      "(scripts/install-deps.sh build)")
endif()

set(ORVANE_LV2_BUNDLE_NAME orvane.lv2)
set(ORVANE_BUNDLE_DIR ${CMAKE_BINARY_DIR}/${ORVANE_LV2_BUNDLE_NAME})
# The bundle's own file names, written here once: the build names the binary and the Turtle
# after them, and the Turtle writer (lv2/lv2_turtle.h) names them in the manifest. manifest.ttl
# is LV2's own name.
set(ORVANE_LV2_BINARY_NAME orvane)
set(ORVANE_LV2_PLUGIN_TURTLE orvane.ttl)
set(ORVANE_LV2_PRESETS_TURTLE presets.ttl)
target_compile_definitions(orvane_lv2 PUBLIC
  ORVANE_LV2_BINARY_FILE="${ORVANE_LV2_BINARY_NAME}${CMAKE_SHARED_MODULE_SUFFIX}"
  ORVANE_LV2_PLUGIN_TURTLE="${ORVANE_LV2_PLUGIN_TURTLE}"
  ORVANE_LV2_PRESETS_TURTLE="${ORVANE_LV2_PRESETS_TURTLE}")
set(ORVANE_PRESET_DIR ${CMAKE_BINARY_DIR}/presets)
# The any-rate edition's VST programs: the same chunks under its own plug-in id.
set(ORVANE_ANY_RATE_PRESET_DIR ${ORVANE_PRESET_DIR}/any-rate)
set(ORVANE_PRESET_TABLE ${CMAKE_SOURCE_DIR}/presets/presets.txt)

# The LV2 binary: only lv2_descriptor exported, both editions reached through libraryEffect().
add_library(orvane_lv2_module MODULE ${CMAKE_SOURCE_DIR}/lv2/entry.cpp)
target_link_libraries(orvane_lv2_module PRIVATE orvane_lv2 orvane_eq orvane_flags)
set_target_properties(orvane_lv2_module PROPERTIES OUTPUT_NAME ${ORVANE_LV2_BINARY_NAME}
                      LIBRARY_OUTPUT_DIRECTORY ${ORVANE_BUNDLE_DIR})
orvane_plugin_module(orvane_lv2_module ${CMAKE_SOURCE_DIR}/cmake/orvane-lv2.map)

# The program that writes the Turtle and the .fxp programs, built for the target and run under
# the emulator when cross compiling, so that every value in them is the target's own.
add_executable(orvane-bundle ${CMAKE_SOURCE_DIR}/tools/bundle_main.cpp
               ${CMAKE_SOURCE_DIR}/tools/preset_table.cpp ${CMAKE_SOURCE_DIR}/tools/fxp_file.cpp)
target_include_directories(orvane-bundle PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(orvane-bundle PRIVATE orvane_lv2 orvane_eq orvane_flags)

# The outputs are named at configure time, so the table's names are read here too; a change of
# the table configures again.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ORVANE_PRESET_TABLE})
file(STRINGS ${ORVANE_PRESET_TABLE} preset_lines REGEX "^[a-z0-9-]+ *\\|")
set(ORVANE_PRESET_FILES "")
foreach(line IN LISTS preset_lines)
  string(REGEX REPLACE "^([a-z0-9-]+).*" "\\1" preset "${line}")
  list(APPEND ORVANE_PRESET_FILES ${ORVANE_PRESET_DIR}/${preset}.fxp
       ${ORVANE_ANY_RATE_PRESET_DIR}/${preset}.fxp)
endforeach()
set(ORVANE_BUNDLE_TURTLE ${ORVANE_BUNDLE_DIR}/manifest.ttl ${ORVANE_BUNDLE_DIR}/${ORVANE_LV2_PLUGIN_TURTLE}
                         ${ORVANE_BUNDLE_DIR}/${ORVANE_LV2_PRESETS_TURTLE})
add_custom_command(
  OUTPUT ${ORVANE_BUNDLE_TURTLE} ${ORVANE_PRESET_FILES}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${ORVANE_BUNDLE_DIR} ${ORVANE_PRESET_DIR}
          ${ORVANE_ANY_RATE_PRESET_DIR}
  COMMAND ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:orvane-bundle> ${ORVANE_PRESET_TABLE}
          ${ORVANE_BUNDLE_DIR} ${ORVANE_PRESET_DIR} ${ORVANE_ANY_RATE_PRESET_DIR}
  DEPENDS orvane-bundle ${ORVANE_PRESET_TABLE}
  COMMENT "Writing the LV2 bundle's Turtle and the presets of both formats"
  VERBATIM)
add_custom_target(orvane_bundle ALL DEPENDS ${ORVANE_BUNDLE_TURTLE} ${ORVANE_PRESET_FILES}
                                            orvane_lv2_module)

# Where: ORVANE_LV2_DESTINATION, beside the VST plug-in's in the top CMakeLists.txt.
install(TARGETS orvane_lv2_module LIBRARY DESTINATION ${ORVANE_LV2_DESTINATION}/${ORVANE_LV2_BUNDLE_NAME})
install(FILES ${ORVANE_BUNDLE_TURTLE} DESTINATION ${ORVANE_LV2_DESTINATION}/${ORVANE_LV2_BUNDLE_NAME})
