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
nv_netns_up || { say "namespaces did not come up"; exit 1; }
# The client reaches the servers through a gateway, not directly: its
# uplink is 10.199.0.0/24 with a default route, as a home network would be.
nv_in_cli ip addr del 10.200.0.2/24 dev veth-cli
nv_in_cli ip addr add 10.199.0.2/24 dev veth-cli
nv_in_srv ip addr add 10.199.0.1/24 dev veth-srv
nv_in_cli ip route add default via 10.199.0.1 dev veth-cli proto dhcp metric 100
# A network only the tunnel servers route: reachable through a tunnel, never
# through the uplink.
nv_in_srv ip link add inside type dummy
nv_in_srv ip addr add 10.203.0.1/24 dev inside
nv_in_srv ip link set inside up
nv_in_srv nft -f - <<'NFT'
table inet nv_tunnel_only {
    chain input { type filter hook input priority 0; iifname "veth-srv" ip daddr 10.203.0.0/24 drop; }
}
NFT
# ip netns exec binds this over /etc/resolv.conf, which must exist for it.
mkdir -p /etc/netns/nv-cli
printf '# the uplink'"'"'s resolver\nnameserver 10.199.0.53\n' >/etc/netns/nv-cli/resolv.conf
[ -e /etc/resolv.conf ] || : >/etc/resolv.conf
nv_pptpd_start "$work" || exit 1
nv_lns_start "$work" || exit 1
say "servers up: pptpd (MPPE-128 required) and an LNS without MPPE on 10.200.0.1"

# Emulated without KVM, a row takes a minute or more.
export QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 XDG_RUNTIME_DIR=$work/xdg QTEST_FUNCTION_TIMEOUT=900000
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
rc=0
ip netns exec nv-cli "$bin/vm_tunnel_check" -maxwarnings 0 tunnel || rc=1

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
