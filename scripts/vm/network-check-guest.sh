#!/bin/bash
# SPDX-License-Identifier: MIT
# Runs inside the test virtual machine (scripts/vm-network-check starts it):
# first the home network of lock-network.sh with the tunnel servers behind
# the gateway and on the LAN, and the network check program in the client's
# namespace; then a NetworkManager desktop (the VM library's nv_nm_up) with
# the servers behind its router, and the NetworkManager check program in the
# root namespace. Arguments: the build directory, the networks to check (lan, nm
# or all), then test functions for the home network's program (default all).
set -uo pipefail
export NV_USER=demo NV_PASS=demo123 # the reference backend's demo user
. "$NIVORA_VM_LIB"
build=$1
networks=${2:-all}
shift 2
bin=$PWD/$build/bin
work=$(nv_workdir network-check)
say() { echo "check: $*"; }
rc=0

nv_modules >/dev/null 2>&1
. "$PWD/scripts/vm/client-network.sh" # the working directory is the source tree
. "$PWD/scripts/vm/lock-network.sh"

# Emulated without KVM, a row takes a minute or more.
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 XDG_RUNTIME_DIR=$work/xdg QTEST_FUNCTION_TIMEOUT=1800000
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# servers DIR NS ADDRESS: pptpd and an LNS in namespace NS on ADDRESS; their
# process ids in SERVER_PIDS.
SERVER_PIDS=()
servers() {
    mkdir -p "$1"
    NV_SRV_NS=$2 NV_SRV_ADDR=$3 nv_pptpd_start "$1" || return 1
    SERVER_PIDS+=("$NV_PPTPD_PID")
    NV_SRV_NS=$2 NV_SRV_ADDR=$3 nv_lns_start "$1" || return 1
    SERVER_PIDS+=("$NV_LNS_PID")
}
stop_servers() {
    local pid
    for pid in "${SERVER_PIDS[@]}"; do
        kill -TERM "$pid" 2>/dev/null
        nv_wait_exit "$pid" 10 >/dev/null
    done
    SERVER_PIDS=()
}

# --- The home network.
if [ "$networks" = nm ]; then
    say "home network skipped"
elif nv_lock_network && servers "$work/srv" "$NV_SRV_NS" "$NV_SRV_ADDR" && servers "$work/lan" "$NV_LAN_NS" "$NV_LAN_SERVER"; then
    say "home network up: gateway 10.199.0.1 (no forwarding), servers on $NV_SRV_ADDR and on the LAN at $NV_LAN_SERVER"
    NIVORA_VM_NET=lan ip netns exec "$NV_CLI_NS" "$bin/vm_network_check" -maxwarnings 0 "$@" || rc=1
    say "the gateway's counters at the end:"
    nv_in_srv nft list counters table inet nv_watch | awk '/counter/ { name = $2 } /packets/ { printf "check:   %s %s\n", name, $2 }'
else
    say "FAIL the home network or its servers did not come up"; rc=1
fi
stop_servers
nv_netns_down
ip netns del "$NV_LAN_NS" 2>/dev/null

# --- A NetworkManager desktop.
if [ "$networks" = lan ]; then
    say "NetworkManager desktop skipped"
elif nv_nm_up "$work/nm"; then
    say "NetworkManager connected nv-up0 in ${NV_NM_UP_S} s: $(ip -4 route show default dev "$NV_NM_IF")"
    # The game's range behind the tunnel server, reachable only through a tunnel
    # (the router has no route to it); the router counts what reaches it.
    nv_in_srv ip link add inside type dummy && nv_in_srv ip addr add 10.203.0.1/24 dev inside &&
        nv_in_srv ip link set inside up &&
        nv_watch_table "$NV_RTR_NS" '"rtr-lan"' "$NV_NM_GW1, $NV_NM_GW2, 10.210.0.255" &&
        servers "$work/nm-srv" "$NV_SRV_NS" "$NV_SRV_ADDR" || { say "FAIL the servers behind the router"; rc=1; }
    export NV_NM_DIR NV_DNSMASQ_PID
    NIVORA_VM_NET=nm "$bin/vm_network_nm_check" -maxwarnings 0 || rc=1
    say "the router's counters at the end:"
    nv_in_rtr nft list counters table inet nv_watch | awk '/counter/ { name = $2 } /packets/ { printf "check:   %s %s\n", name, $2 }'
    say "DNS queries the router answered: $(grep -c ' query\[' "$work/nm/dnsmasq.log")"
    echo "NetworkManager's DHCP and route lines (tail):"
    grep -E 'dhcp4 \(nv-up0\)|l3cfg|route' "$work/nm/NetworkManager.log" | tail -n 25
    stop_servers
else
    say "FAIL NetworkManager did not connect the uplink"; rc=1
fi
nv_nm_down

say "verdict: $([ $rc = 0 ] && echo PASS || echo FAIL)"
exit $rc
