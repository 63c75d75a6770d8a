#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by tests/vm/vm_network_check inside the test virtual machine, under the
# NetworkManager uplink scripts/vm/network-check-guest.sh made with nv_nm_up
# (which exports NV_NM_DIR and NV_DNSMASQ_PID for it):
#
#   nm-control.sh renew lease|reapply|up      NetworkManager takes its lease again
#   nm-control.sh gateway 10.210.0.1|10.210.0.2 lease|up
#                                             the router hands out that gateway
#                                             from now on, then NM takes it
#
# Exits 0 once NetworkManager is connected again.
set -u
. "$NIVORA_VM_LIB"
[ -n "${NV_NM_DIR:-}" ] && [ -n "${NV_DNSMASQ_PID:-}" ] || { echo "nm-control: no uplink of nv_nm_up" >&2; exit 2; }
case "${1:-} ${2:-} ${3:-}" in
    "renew lease "|"renew reapply "|"renew up ") nv_nm_renew "$2" ;;
    "gateway $NV_NM_GW1 lease"|"gateway $NV_NM_GW1 up"|"gateway $NV_NM_GW2 lease"|"gateway $NV_NM_GW2 up")
        nv_nm_gateway_change "$2" "$3" ;;
    *) echo "usage: nm-control.sh renew lease|reapply|up | gateway $NV_NM_GW1|$NV_NM_GW2 lease|up" >&2; exit 2 ;;
esac
