# SPDX-License-Identifier: MIT
# The Debian package, made by `cpack -G DEB` in a built tree. It holds what
# `cmake --install` puts in place, under the prefix the tree was configured
# with: the client and the helper's action name their installed paths, so a
# package for Debian is built from a tree configured with
# -DCMAKE_INSTALL_PREFIX=/usr. cpack builds nothing; build first.

set(NIVORA_PACKAGE_MAINTAINER "The Nivora developers <packaging@nivora.org>" CACHE STRING
    "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME nivora)
set(CPACK_PACKAGE_VENDOR "The Nivora developers")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${NIVORA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "desktop client for a game acceleration tunnel service")
# Lines as Debian shows them (at most 79 characters).
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "Nivora logs a subscriber in to a service that speeds up on-line games,"
  "lists the service's tunnel servers by area with their latency, and"
  "connects a PPTP or L2TP tunnel through the chosen one. All traffic, or"
  "only the chosen game's address ranges, goes through the tunnel; the DNS"
  "servers can be switched while it is up. Routes, DNS servers and tunnels"
  "are changed by a small root helper started through pkexec."
  "The windows speak Simplified Chinese, Traditional Chinese and English.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CMAKE_INSTALL_PREFIX})
# Debug information stays in the build tree.
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${NIVORA_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION net)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries the programs link (Qt, Qt WebEngine, OpenCC, OpenSSL, xcb), as
# dpkg-shlibdeps finds them; below, what they run or read without linking
# it: the tunnel programs, pkexec and polkit for the helper, setcap for the
# echo program's capability, OpenCC's
# character table, a font with CJK glyphs, Qt's platform plugins, and the
# icon theme the program's icons go into (without its index, nothing finds
# them).
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "ppp, pptp-linux, xl2tpd, pkexec, polkitd, libcap2-bin, libopencc-data, fonts-wqy-microhei | fonts-noto-cjk, qt6-qpa-plugins, hicolor-icon-theme")
# Qt's own texts (message-box buttons) in Chinese.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
# The install gives the echo program its capability (setcap, of libcap2-bin).
set(NIVORA_ECHO_INSTALLED_PATH ${CMAKE_INSTALL_FULL_LIBEXECDIR}/nivora-echo)
configure_file(${PROJECT_SOURCE_DIR}/data/debian/postinst.in ${PROJECT_BINARY_DIR}/debian/postinst @ONLY
               FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/postinst)

# A source package holds the sources only, never a build tree.
set(CPACK_SOURCE_GENERATOR TXZ)
set(CPACK_SOURCE_IGNORE_FILES "/\\\\.git/" "/\\\\.cache/" "/build[^/]*/" "/compile_commands\\\\.json$")

include(CPack)
