#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs inside the test virtual machine (scripts/vm-tunnel-check starts it):
# the servers in their namespace, the client's check program in its own,
# then a connected client killed outright. Argument: the build directory.
set -uo pipefail
# The servers' accounts: the reference backend's demo user dials with its
# login password on the test line.
export NV_USER=demo NV_PASS=demo123
. "$NIVORA_VM_LIB"
build=$1
bin=$PWD/$build/bin
work=$(nv_workdir tunnel-check)
say() { echo "check: $*"; }

nv_modules >/dev/null 2>&1
. "$PWD/scripts/vm/client-network.sh" # the working directory is the source tree
nv_client_network || { say "namespaces did not come up"; exit 1; }
nv_pptpd_start "$work" || exit 1
nv_lns_start "$work" || exit 1
say "servers up: pptpd (MPPE-128 required) and an LNS without MPPE on 10.200.0.1"

# Emulated without KVM, a row takes a minute or more.
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 XDG_RUNTIME_DIR=$work/xdg QTEST_FUNCTION_TIMEOUT=900000
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
rc=0
ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 tunnel || rc=1
# The tunnel's round trip in the window, pictures beside the console.
NIVORA_VM_SHOTS=$PWD/$build/vm-tunnel-check ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 qualityGraph ||
    { say "FAIL qualityGraph"; rc=1; }

# The system's own xl2tpd, as the package's dependency starts it (its
# default configuration: every address, port 1701): mode 2 still comes up
# through the client's private xl2tpd, and the system one keeps its port.
mkdir -p /var/run/xl2tpd
ip netns exec nv-cli /usr/sbin/xl2tpd -D >"$work/system-xl2tpd.log" 2>&1 &
system_xl2tpd=$!
nv_wait 10 sh -c 'ip netns exec nv-cli ss -uln | grep -q ":1701 "' || say "the system xl2tpd did not bind 1701"
echo "MEASURE system-xl2tpd before $(ip netns exec nv-cli ss -ulnp | grep ':1701 ' | tr -s ' ')"
ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 "tunnel:mode 2, all traffic" "tunnel:mode 2, single game" ||
    { say "FAIL mode 2 beside the system xl2tpd"; rc=1; }
if kill -0 $system_xl2tpd 2>/dev/null && ip netns exec nv-cli ss -ulnp | grep ':1701 ' | grep -q "pid=$system_xl2tpd,"; then
    echo "MEASURE system-xl2tpd after still-running-on-1701=yes"
else
    echo "MEASURE system-xl2tpd after still-running-on-1701=no"; say "FAIL the system xl2tpd lost its port"; rc=1
fi
say "system xl2tpd's log:"; tail -n 15 "$work/system-xl2tpd.log"
kill $system_xl2tpd; wait $system_xl2tpd 2>/dev/null

# A client killed while connected: the helper sees its socket close and puts
# everything back.
for mode in 1 2; do
    before=$(nv_in_cli ip -4 route show table main)
    resolv_before=$(nv_in_cli cat /etc/resolv.conf)
    NIVORA_VM_HOLD=$mode ip netns exec nv-cli "$bin/vm_tunnel_check" holdForKill >"$work/hold$mode.out" 2>&1 &
    pid=$!
    if ! nv_wait 180 grep -q HOLDING "$work/hold$mode.out"; then
        say "mode $mode: the held client did not connect"; cat "$work/hold$mode.out"; rc=1; kill -9 $pid; continue
    fi
    up=$(nv_in_cli ip -4 route show table main)
    t0=$(nv_now)
    pkill -9 -f 'vm_tunnel_check holdForKill'
    restored=no
    routes_at=
    for _ in $(seq 300); do
        if [ -z "$routes_at" ] && [ "$(nv_in_cli ip -4 route show table main)" = "$before" ] &&
           [ "$(nv_in_cli cat /etc/resolv.conf)" = "$resolv_before" ]; then
            routes_at=$(nv_elapsed "$t0")
        fi
        if [ -n "$routes_at" ] && ! pgrep -x pppd >/dev/null; then
            restored=yes; break
        fi
        sleep 0.05
    done
    wait $pid 2>/dev/null
    echo "MEASURE mode-$mode-killed-client routes-and-resolv-back-after=${routes_at:-never}s no-pppd-left-after=$(nv_elapsed "$t0")s restored=$restored"
    [ "$restored" = yes ] || { say "routes while up:"; echo "$up"; say "now:"; nv_in_cli ip -4 route show table main; rc=1; }
done

say "server pppd log (tail):"
tail -n 20 "$work/server-pppd.log" 2>/dev/null
nv_pptpd_stop; nv_lns_stop; nv_netns_down
exit $rc
