// SPDX-License-Identifier: MIT
#include "echo_unavailable.h"

#include "language.h"

namespace nivora {

QString echoUnavailableText()
{
    return txt(u"Latency cannot be measured on this computer: no way to send ICMP echo requests is open to this "
               u"user. The package gives its echo program (nivora-echo) the cap_net_raw capability when it is "
               u"installed; reinstall the package, or ask the administrator to admit your group to ICMP sockets "
               u"(net.ipv4.ping_group_range).",
               u"本机无法测速：当前用户无法发送 ICMP 回显请求。安装软件包时会为其回显程序（nivora-echo）设置 cap_net_raw "
               u"权限；请重新安装软件包，或请管理员允许您所在的用户组使用 ICMP 套接字（net.ipv4.ping_group_range）。");
}

} // namespace nivora
