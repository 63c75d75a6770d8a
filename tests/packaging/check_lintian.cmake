# SPDX-License-Identifier: MIT
# The Debian package as lintian, Debian's package checker, sees it: no error
# and no warning. The package is made from the built tree (cpack builds
# nothing) with the prefix a Debian package has, into a scratch directory.

cmake_minimum_required(VERSION 3.25)

set(out_dir ${WORK_DIR}/lintian)
file(REMOVE_RECURSE ${out_dir})
execute_process(COMMAND ${CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${out_dir}
                        -D CPACK_PACKAGING_INSTALL_PREFIX=/usr
                WORKING_DIRECTORY ${BUILD_DIR}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
endif()
file(GLOB debs ${out_dir}/nivora_*.deb)
execute_process(COMMAND lintian --tag-display-limit 0 --fail-on error,warning ${debs}
                RESULT_VARIABLE rc OUTPUT_VARIABLE tags ERROR_VARIABLE errors)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "lintian (${rc}):\n${tags}${errors}")
endif()
message(STATUS "lintian:\n${tags}")
