# SPDX-License-Identifier: MIT
# Sourced by the guest scripts after the VM's helper library: the network a
# client sees at home, seen from its namespace. Its uplink is 10.199.0.0/24
# with a default route through a gateway (the server side); the tunnel
# servers are on 10.200.0.1, one hop away; 10.203.0.0/24 is reachable only
# through a tunnel (the server drops it from the uplink). Returns non-zero
# when the namespaces do not come up.
nv_client_network() {
    nv_netns_up || return 1
    nv_in_cli ip addr del 10.200.0.2/24 dev veth-cli
    nv_in_cli ip addr add 10.199.0.2/24 dev veth-cli
    nv_in_srv ip addr add 10.199.0.1/24 dev veth-srv
    nv_in_cli ip route add default via 10.199.0.1 dev veth-cli proto dhcp metric 100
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
}
