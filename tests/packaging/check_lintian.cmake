# SPDX-License-Identifier: MIT
# The Debian package as lintian, Debian's package checker, sees it: no error
# and no warning. The package is made from the built tree (cpack builds
# nothing) with the prefix a Debian package has, into a scratch directory.

cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/installed_files.cmake)

nivora_make_deb(${WORK_DIR}/lintian debs -D CPACK_PACKAGING_INSTALL_PREFIX=/usr)
execute_process(COMMAND lintian --tag-display-limit 0 --fail-on error,warning ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian (${rc}):\n${tags}${errors}")
endif()
message(STATUS "lintian:\n${tags}")
