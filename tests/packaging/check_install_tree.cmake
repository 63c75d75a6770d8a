# SPDX-License-Identifier: MIT
# Installs the built tree into a scratch DESTDIR with cmake --install and
# checks that each file is where the desktop, polkit and man look for it,
# and that the files agree with each other: the program the polkit action
# names is the one installed, the launcher's command and icon exist, each
# PNG has the size of its directory, the metainfo's launcher is installed.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

set(root ${WORK_DIR}/install-tree)
file(REMOVE_RECURSE ${root})
set(ENV{DESTDIR} ${root})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc}):\n${out}")
endif()

set(problems)
foreach(f IN LISTS NIVORA_INSTALLED_FILES)
  if(NOT EXISTS ${root}${f})
    list(APPEND problems "missing: ${f}")
  endif()
endforeach()
foreach(f IN LISTS NIVORA_PROGRAMS)
  execute_process(COMMAND test -x ${root}${f} RESULT_VARIABLE rc)
  if(EXISTS ${root}${f} AND NOT rc EQUAL 0)
    list(APPEND problems "not executable: ${f}")
  endif()
endforeach()
nivora_report_problems(problems)

# pkexec grants the action only to the exact path it names.
file(READ ${root}${NIVORA_POLICY} policy)
if(NOT policy MATCHES "\"org.freedesktop.policykit.exec.path\">([^<]*)<")
  list(APPEND problems "${NIVORA_POLICY} names no program")
elseif(NOT CMAKE_MATCH_1 STREQUAL "${LIBEXECDIR}/nivora-helper")
  list(APPEND problems "${NIVORA_POLICY} names ${CMAKE_MATCH_1}, the helper is ${LIBEXECDIR}/nivora-helper")
endif()

# The launcher starts an installed program with the installed icon.
file(STRINGS ${root}${NIVORA_DESKTOP_FILE} exec REGEX "^Exec=")
string(REGEX REPLACE "^Exec=([^ ]*).*" "\\1" exec "${exec}")
if(NOT EXISTS ${root}${BINDIR}/${exec})
  list(APPEND problems "the launcher runs '${exec}', which is not in ${BINDIR}")
endif()
file(STRINGS ${root}${NIVORA_DESKTOP_FILE} icon REGEX "^Icon=")
if(NOT icon STREQUAL "Icon=${APP_ID}")
  list(APPEND problems "the launcher's icon is '${icon}', the icon installed is ${APP_ID}")
endif()

# A PNG's width and height are the first two fields of its IHDR chunk.
foreach(size IN LISTS NIVORA_ICON_SIZES)
  set(png ${root}${DATADIR}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
  file(READ ${png} header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 32 8 w)
  string(SUBSTRING "${header}" 40 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  if(NOT w EQUAL size OR NOT h EQUAL size)
    list(APPEND problems "${size}x${size} icon is ${w}x${h}")
  endif()
endforeach()

# The metainfo as a software centre reads it: beside the launcher it names.
get_filename_component(prefix ${DATADIR} DIRECTORY)
execute_process(COMMAND appstreamcli validate-tree --no-net ${root}${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  list(APPEND problems "appstreamcli validate-tree ${root}${prefix} (${rc}):\n${out}")
endif()

nivora_report_problems(problems)
message(STATUS "install tree in ${root} as expected")
