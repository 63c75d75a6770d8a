#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs inside the test virtual machine (scripts/vm-dial-check starts it):
# repeated dials against the real servers. First with a password the
# servers do not know, in both modes: every dial must end as 691. Then, with
# the right one, a new helper for each of many sessions: the first mode-2
# dial of every session must come up. Arguments: the build directory and
# the number of dials of each kind.
set -uo pipefail
export NV_USER=demo NV_PASS=demo123
. "$NIVORA_VM_LIB"
build=$1
export NIVORA_VM_DIALS=${2:-20}
bin=$PWD/$build/bin
work=$(nv_workdir dial-check)
say() { echo "check: $*"; }

nv_modules >/dev/null 2>&1
. "$PWD/scripts/vm/client-network.sh"
nv_client_network || { say "namespaces did not come up"; exit 1; }
nv_pptpd_start "$work" || exit 1
nv_lns_start "$work" || exit 1
say "servers up: pptpd and an LNS on 10.200.0.1"

export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 XDG_RUNTIME_DIR=$work/xdg QTEST_FUNCTION_TIMEOUT=3600000
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
rc=0

# The servers' secrets file is bind-mounted into their namespace: written
# in place, each new server pppd reads the other password.
printf '"%s" * "%s" *\n' "$NV_USER" "not-$NV_PASS" >"$work/chap-secrets"
NIVORA_VM_WRONG_PASSWORD=1 ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 wrongPassword || rc=1
say "server pppd log after the wrong passwords (tail):"
tail -n 12 "$work/server-pppd.log" 2>/dev/null

printf '"%s" * "%s" *\n' "$NV_USER" "$NV_PASS" >"$work/chap-secrets"
NIVORA_VM_FRESH_SESSIONS=1 ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 firstMode2DialOfEachSession || rc=1

nv_pptpd_stop; nv_lns_stop; nv_netns_down
exit $rc
