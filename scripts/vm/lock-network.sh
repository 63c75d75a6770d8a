# SPDX-License-Identifier: MIT
# Sourced by scripts/vm/network-check-guest.sh after client-network.sh and
# the VM's helper library: the home network of nv_client_network made a LAN
# segment with a second host on it, a second uplink beside the first, and
# counters on the gateway that show what reaches it from the client.
#
#   nv-cli                          nv-srv: the gateway, no IP forwarding
#   veth-cli 10.199.0.2/24 <------> veth-srv --+
#                                               br-lan 10.199.0.1/24, 10.200.0.1/24
#   nv-lan   lan-host 10.199.0.5/24 <-> lan-port --+   (the tunnel servers)
#            (tunnel servers on the client's own subnet)
#   veth-cli2 10.198.0.2/24 <-----> veth-srv2 10.198.0.1/24 (the second uplink:
#                                   an address, no route through it at first)
#
# The gateway does not forward, so the LAN host is reached only straight
# over the segment, never through 10.199.0.1. Its table inet nv_watch counts
# what arrives from either uplink before anything else looks at it (see
# nv_watch_table), and keeps 10.203.0.0/24 reachable only through a tunnel.
# Returns non-zero when something does not come up.
NV_LAN_NS=nv-lan
NV_LAN_SERVER=10.199.0.5

nv_in_lan() { ip netns exec "$NV_LAN_NS" "$@"; }

nv_lock_network() {
    nv_client_network || return 1
    ip netns del "$NV_LAN_NS" 2>/dev/null
    # The gateway's end of the uplink becomes a bridge port; its addresses
    # move to the bridge.
    nv_in_srv ip addr flush dev veth-srv &&
    nv_in_srv ip link add br-lan type bridge &&
    nv_in_srv ip link set veth-srv master br-lan &&
    nv_in_srv ip addr add 10.199.0.1/24 dev br-lan &&
    nv_in_srv ip addr add "$NV_SRV_ADDR/24" dev br-lan &&
    nv_in_srv ip link set br-lan up &&
    nv_in_srv sysctl -qw net.ipv4.ip_forward=0 &&
    ip netns add "$NV_LAN_NS" &&
    nv_in_lan ip link set lo up &&
    ip link add lan-port netns "$NV_SRV_NS" type veth peer name lan-host netns "$NV_LAN_NS" &&
    nv_in_srv ip link set lan-port master br-lan &&
    nv_in_srv ip link set lan-port up &&
    nv_in_lan ip addr add "$NV_LAN_SERVER/24" dev lan-host &&
    nv_in_lan ip link set lan-host up &&
    ip link add veth-srv2 netns "$NV_SRV_NS" type veth peer name veth-cli2 netns "$NV_CLI_NS" &&
    nv_in_srv ip addr add 10.198.0.1/24 dev veth-srv2 &&
    nv_in_cli ip addr add 10.198.0.2/24 dev veth-cli2 &&
    nv_in_srv ip link set veth-srv2 up &&
    nv_in_cli ip link set veth-cli2 up || return 1
    nv_watch_table "$NV_SRV_NS" '"br-lan", "veth-srv2"' \
        '10.199.0.1, 10.198.0.1, 10.199.0.255, 10.198.0.255' || return 1
    nv_in_srv nft add rule inet nv_watch uplink ip daddr 10.203.0.0/24 drop || return 1
    nv_wait 10 nv_in_cli ping -c1 -W1 10.199.0.1 >/dev/null &&
    nv_wait 10 nv_in_cli ping -c1 -W1 "$NV_LAN_SERVER" >/dev/null &&
    nv_wait 10 nv_in_cli ping -c1 -W1 -I veth-cli2 10.198.0.1 >/dev/null
}

# nv_watch_table NS UPLINKS GATEWAY_ADDRESSES: in namespace NS (the gateway
# or router), table inet nv_watch with named counters of what arrives on
# the interfaces UPLINKS (an nft list of quoted names):
#   outside_udp, outside_ping  UDP to port 33335 and echo requests for the
#                              outside address 10.204.0.9
#   outside_tunnel             anything for 10.204.0.9 that came out of a tunnel
#   server_udp, server_ping    the same probes for the line server 10.200.0.1
#   lan_line                   anything for the LAN's line server 10.199.0.5
#   dns_other                  DNS (port 53) for servers other than the LAN's
#                              resolvers 10.220.0.53/.54
#   beyond                     every IPv4 packet for an address outside
#                              GATEWAY_ADDRESSES, the tunnel server and the
#                              LAN's resolvers (multicast and broadcast aside),
#                              and every IPv6 packet that is not link-local or
#                              multicast: what would leave through the gateway
# Rules added to chain "uplink" later run after these.
nv_watch_table() {
    ip netns exec "$1" nft -f - <<EOF
table inet nv_watch {
    counter outside_udp { }
    counter outside_ping { }
    counter outside_tunnel { }
    counter server_udp { }
    counter server_ping { }
    counter lan_line { }
    counter dns_other { }
    counter beyond { }
    chain seen {
        type filter hook prerouting priority -300; policy accept;
        iifname { $2 } jump uplink
        iifname "ppp*" ip daddr 10.204.0.9 counter name outside_tunnel
    }
    chain uplink {
        ip daddr 10.204.0.9 udp dport 33335 counter name outside_udp
        ip daddr 10.204.0.9 icmp type echo-request counter name outside_ping
        ip daddr 10.200.0.1 udp dport 33335 counter name server_udp
        ip daddr 10.200.0.1 icmp type echo-request counter name server_ping
        ip daddr $NV_LAN_SERVER counter name lan_line
        ip daddr != { 10.220.0.53, 10.220.0.54 } udp dport 53 counter name dns_other
        ip daddr != { 10.220.0.53, 10.220.0.54 } tcp dport 53 counter name dns_other
        ip daddr != { $3, 10.200.0.1, 10.220.0.53, 10.220.0.54, 224.0.0.0/4, 255.255.255.255 } counter name beyond
        ip6 daddr != { fe80::/10, ff00::/8 } counter name beyond
    }
}
EOF
}
