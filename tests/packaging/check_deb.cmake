# SPDX-License-Identifier: MIT
# Makes the Debian package from the built tree (cpack builds nothing) into a
# scratch directory and checks its control data and its files with dpkg-deb.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

set(out_dir ${WORK_DIR}/deb)
nivora_make_deb(${out_dir} debs)

set(problems)

# Control data.
execute_process(COMMAND dpkg --print-architecture OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(field_value "Package=nivora" "Version=${VERSION}" "Section=net" "Architecture=${arch}")
  string(REPLACE "=" ";" pair "${field_value}")
  list(GET pair 0 field)
  list(GET pair 1 expected)
  execute_process(COMMAND dpkg-deb -f ${debs} ${field} OUTPUT_VARIABLE value OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT value STREQUAL expected)
    list(APPEND problems "${field}: '${value}', expected '${expected}'")
  endif()
endforeach()
execute_process(COMMAND dpkg-deb -f ${debs} Maintainer OUTPUT_VARIABLE maintainer OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT maintainer MATCHES ".+ <.+@.+>")
  list(APPEND problems "Maintainer: '${maintainer}' is not 'name <address>'")
endif()

# Depends: what the programs run (declared) and link (found by
# dpkg-shlibdeps, so a Qt library stands for all of them).
execute_process(COMMAND dpkg-deb -f ${debs} Depends OUTPUT_VARIABLE depends OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REGEX REPLACE " *\\([^)]*\\)" "" names "${depends}")
string(REPLACE ", " ";" groups "${names}")
foreach(needed ppp pptp-linux xl2tpd pkexec polkitd libcap2-bin libopencc-data hicolor-icon-theme libqt6webenginewidgets6 libqt6widgets6
               libnftables1
               "fonts-wqy-microhei | fonts-noto-cjk")
  if(NOT needed IN_LIST groups)
    list(APPEND problems "Depends lacks '${needed}': ${depends}")
  endif()
endforeach()

# Files: every expected one, the programs executable (the browser module
# not), and no other program (no test or tool of the build tree).
execute_process(COMMAND dpkg-deb -c ${debs} OUTPUT_VARIABLE listing RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "dpkg-deb -c ${debs} failed")
endif()
string(REPLACE "\n" ";" rows "${listing}")
set(files)
foreach(row IN LISTS rows)
  if(row MATCHES "^([-a-z]+) +[^ ]+ +[0-9]+ +[^ ]+ +[^ ]+ +\\.(/.*[^/])$")
    set(mode ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    list(APPEND files ${path})
    if(path IN_LIST NIVORA_PROGRAMS AND NOT mode MATCHES "^-rwx")
      list(APPEND problems "not executable: ${path} (${mode})")
    endif()
    if(path STREQUAL NIVORA_WEB_PANES AND NOT mode STREQUAL "-rw-r--r--")
      list(APPEND problems "${path} is ${mode}; a shared object is -rw-r--r--")
    endif()
    get_filename_component(dir ${path} DIRECTORY)
    if((dir STREQUAL BINDIR OR dir STREQUAL LIBEXECDIR) AND NOT path IN_LIST NIVORA_PROGRAMS)
      list(APPEND problems "a program that is not Nivora's: ${path}")
    endif()
  endif()
endforeach()
foreach(f IN LISTS NIVORA_INSTALLED_FILES)
  if(NOT f IN_LIST files)
    list(APPEND problems "missing: ${f}")
  endif()
endforeach()

# The install gives the echo program its capability, and nothing more.
set(control_dir ${WORK_DIR}/deb-control)
file(REMOVE_RECURSE ${control_dir})
execute_process(COMMAND dpkg-deb -e ${debs} ${control_dir} RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT EXISTS ${control_dir}/postinst)
  list(APPEND problems "no postinst in ${debs}")
else()
  file(READ ${control_dir}/postinst postinst)
  if(NOT postinst MATCHES "\n *if ! setcap cap_net_raw\\+ep ${LIBEXECDIR}/nivora-echo[^-a-z]")
    list(APPEND problems "the postinst does not give ${LIBEXECDIR}/nivora-echo cap_net_raw:\n${postinst}")
  endif()
  file(STRINGS ${control_dir}/postinst privileged REGEX "chmod|chown|cap_(sys|net_admin|setuid|setgid|dac|chown)")
  if(privileged)
    list(APPEND problems "the postinst grants more than cap_net_raw: ${privileged}")
  endif()
endif()

nivora_report_problems(problems)
message(STATUS "${debs}: Depends: ${depends}")
