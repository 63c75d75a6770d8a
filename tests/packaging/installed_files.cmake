# SPDX-License-Identifier: MIT
# The files an install of Nivora holds, each as an absolute path, from the
# install directories the build tree was configured with (passed in by
# tests/packaging/CMakeLists.txt). Shared by the install tree and package
# checks.

set(NIVORA_ICON_SIZES 16 22 24 32 48 64 128 256)

set(NIVORA_PROGRAMS
  ${BINDIR}/nivora
  ${LIBEXECDIR}/nivora-helper
  ${LIBEXECDIR}/nivora-ppp-hook
  ${LIBEXECDIR}/nivora-echo)

# The browser module: a shared object the client loads, not a program.
set(NIVORA_WEB_PANES ${WEB_PANES_DIR}/nivora-webpanes.so)

set(NIVORA_POLICY ${POLKIT_DIR}/org.nivora.helper.policy)
set(NIVORA_POLKIT_RULE ${POLKIT_RULES_DIR}/org.nivora.helper.rules)
set(NIVORA_DESKTOP_FILE ${DATADIR}/applications/${APP_ID}.desktop)

set(NIVORA_INSTALLED_FILES
  ${NIVORA_PROGRAMS}
  ${NIVORA_WEB_PANES}
  ${NIVORA_POLICY}
  ${NIVORA_POLKIT_RULE}
  ${NIVORA_DESKTOP_FILE}
  ${DATADIR}/metainfo/${APP_ID}.metainfo.xml
  ${DATADIR}/icons/hicolor/scalable/apps/${APP_ID}.svg
  ${MANDIR}/man1/nivora.1.gz
  ${MANDIR}/man8/nivora-helper.8.gz
  ${MANDIR}/man8/nivora-ppp-hook.8.gz
  ${MANDIR}/man8/nivora-echo.8.gz
  ${DATADIR}/bash-completion/completions/nivora
  ${DOCDIR}/copyright
  ${DOCDIR}/changelog.gz
  ${DATADIR}/nivora/opencc/s2t_characters.json)
foreach(size IN LISTS NIVORA_ICON_SIZES)
  list(APPEND NIVORA_INSTALLED_FILES ${DATADIR}/icons/hicolor/${size}x${size}/apps/${APP_ID}.png)
endforeach()

# Makes the Debian package from the built tree (cpack builds nothing) into
# <out_dir>, afresh, with cpack's further arguments, and sets <deb> to it.
function(nivora_make_deb out_dir deb)
  file(REMOVE_RECURSE ${out_dir})
  execute_process(COMMAND ${CPACK_COMMAND} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${out_dir} ${ARGN}
                  WORKING_DIRECTORY ${BUILD_DIR}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "cpack failed (${rc}):\n${out}")
  endif()
  file(GLOB debs ${out_dir}/nivora_*.deb)
  list(LENGTH debs n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "expected one nivora_*.deb in ${out_dir}, found: ${debs}\n${out}")
  endif()
  set(${deb} ${debs} PARENT_SCOPE)
endfunction()

# Fails the calling script with every message in <list>, if any.
function(nivora_report_problems list)
  if(${list})
    list(JOIN ${list} "\n  " text)
    message(FATAL_ERROR "\n  ${text}")
  endif()
endfunction()
