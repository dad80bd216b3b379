# Installs the build BUILD_DIR into a fresh staging folder WORK_DIR (as DESTDIR) with the
# prefix /usr/local, the way a package build or `sudo cmake --install` does, and checks the
# whole staged tree: exactly the files listed below under the prefix, and nothing anywhere else
# (a path that is not relative to the prefix lands outside it on a real install).
#   -DVST_DIR=, -DLV2_DIR=<folders of the VST plug-in and the LV2 bundle, relative to the prefix>
#   -DTOOLS=<true when the build has the tools: the renderer>
cmake_minimum_required(VERSION 3.25)
set(prefix /usr/local)

# Every file an install puts under the prefix, relative to it.
set(expected
    ${VST_DIR}/orvane.so
    ${VST_DIR}/orvane-any-rate.so
    ${LV2_DIR}/orvane.lv2/manifest.ttl
    ${LV2_DIR}/orvane.lv2/orvane.ttl
    ${LV2_DIR}/orvane.lv2/presets.ttl
    ${LV2_DIR}/orvane.lv2/orvane.so
    share/orvane/presets/air-shelf.fxp
    share/orvane/presets/flat.fxp
    share/orvane/presets/mud-cut.fxp
    share/orvane/presets/presence-lift.fxp
    share/orvane/presets/warm-low-end.fxp
    share/orvane/presets/any-rate/air-shelf.fxp
    share/orvane/presets/any-rate/flat.fxp
    share/orvane/presets/any-rate/mud-cut.fxp
    share/orvane/presets/any-rate/presence-lift.fxp
    share/orvane/presets/any-rate/warm-low-end.fxp
    share/orvane/pipewire/orvane-eq.conf
    share/orvane/pipewire/orvane-eq-any-rate.conf)
if(TOOLS)
  list(APPEND expected bin/orvane-render)
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}
                        ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix}
                OUTPUT_VARIABLE log ERROR_VARIABLE log RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed:\n${log}")
endif()

# What was staged, files and folders, as absolute paths on the target system.
file(GLOB_RECURSE staged LIST_DIRECTORIES true RELATIVE ${WORK_DIR} ${WORK_DIR}/*)
set(wanted_files "")
set(wanted_dirs "")
foreach(file IN LISTS expected)
  string(PREPEND file "${prefix}/")
  list(APPEND wanted_files ${file})
  # Every folder on the way to a wanted file may exist too.
  get_filename_component(dir ${file} DIRECTORY)
  while(NOT dir STREQUAL "/")
    list(APPEND wanted_dirs ${dir})
    get_filename_component(dir ${dir} DIRECTORY)
  endwhile()
endforeach()

set(unexpected "")
set(missing "")
foreach(entry IN LISTS staged)
  string(PREPEND entry "/")
  if(IS_DIRECTORY ${WORK_DIR}${entry})
    if(NOT entry IN_LIST wanted_dirs)
      list(APPEND unexpected "${entry}/")
    endif()
  elseif(NOT entry IN_LIST wanted_files)
    list(APPEND unexpected ${entry})
  endif()
endforeach()
foreach(file IN LISTS wanted_files)
  if(NOT EXISTS ${WORK_DIR}${file} OR IS_DIRECTORY ${WORK_DIR}${file})
    list(APPEND missing ${file})
  endif()
endforeach()

if(unexpected OR missing)
  list(JOIN unexpected "\n  " unexpected)
  list(JOIN missing "\n  " missing)
  message(FATAL_ERROR "installed tree differs from the expected one\n"
                      "not expected:\n  ${unexpected}\nmissing:\n  ${missing}\n"
                      "install log:\n${log}")
endif()
list(LENGTH wanted_files count)
message(STATUS "${count} files installed under ${prefix}, nothing elsewhere")
