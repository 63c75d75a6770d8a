# SPDX-License-Identifier: MIT
# Install places that do not follow CMAKE_INSTALL_PREFIX.
#
# polkit reads actions from its own directory only, so the helper's action
# goes there whatever prefix the program is installed under. polkit's
# pkg-config file (libpolkit-gobject-1-dev) names the directory; without it,
# the place every Debian and most other distributions use. The path is
# absolute: cmake --install still puts it under DESTDIR.

if(NOT NIVORA_POLKIT_ACTIONS_DIR)
  pkg_get_variable(_nivora_polkit_dir polkit-gobject-1 actiondir)
  if(NOT _nivora_polkit_dir)
    pkg_get_variable(_nivora_polkit_dir polkit-gobject-1 policydir)
  endif()
  if(NOT _nivora_polkit_dir)
    set(_nivora_polkit_dir /usr/share/polkit-1/actions)
  endif()
  set(NIVORA_POLKIT_ACTIONS_DIR "${_nivora_polkit_dir}" CACHE PATH
      "Directory polkit reads its actions from (absolute)" FORCE)
  unset(_nivora_polkit_dir)
endif()
message(STATUS "polkit actions go to ${NIVORA_POLKIT_ACTIONS_DIR}")

# Its JavaScript rules live beside the actions (rules.d in the same parent).
if(NOT NIVORA_POLKIT_RULES_DIR)
  get_filename_component(_nivora_polkit_parent "${NIVORA_POLKIT_ACTIONS_DIR}" DIRECTORY)
  set(NIVORA_POLKIT_RULES_DIR "${_nivora_polkit_parent}/rules.d" CACHE PATH
      "Directory polkit reads its JavaScript rules from (absolute)" FORCE)
  unset(_nivora_polkit_parent)
endif()
message(STATUS "polkit rules go to ${NIVORA_POLKIT_RULES_DIR}")

# The browser module (nivora-webpanes.so) is the client's alone: a
# directory of its own below the architecture's library directory, where
# only the client looks for it. Not one of ld.so's directories, so a
# package needs no ldconfig for it; on Debian /usr/lib/<triplet>/nivora
# with the prefix /usr.
if(NOT NIVORA_WEB_PANES_DIR)
  if(CMAKE_LIBRARY_ARCHITECTURE)
    set(_nivora_web_panes_dir lib/${CMAKE_LIBRARY_ARCHITECTURE}/nivora)
  else()
    set(_nivora_web_panes_dir ${CMAKE_INSTALL_LIBDIR}/nivora)
  endif()
  set(NIVORA_WEB_PANES_DIR "${_nivora_web_panes_dir}" CACHE PATH
      "Directory of the client's browser module, below the prefix" FORCE)
  unset(_nivora_web_panes_dir)
endif()
if(IS_ABSOLUTE "${NIVORA_WEB_PANES_DIR}")
  message(FATAL_ERROR "NIVORA_WEB_PANES_DIR='${NIVORA_WEB_PANES_DIR}' must be relative to the prefix")
endif()
