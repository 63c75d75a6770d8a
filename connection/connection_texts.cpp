// SPDX-License-Identifier: MIT
#include "connection_texts.h"

#include "language.h"

using namespace Qt::StringLiterals;

namespace nivora {

// Builds the connect messages from paired English and Chinese passages given to txt, with blank
// lines between the items. The failure text is a fixed heading and list followed by whatever
// reasonParagraph returns. That paragraph is a function of its own so that a failure report can
// put the same closing lines after its own status and advice.
QString connectionFailureText(const QString &reason)
{
    const QString blank = u"\n\n"_s;
    const QString text
        = txt(u"Unable to establish a connection, please try one or more of the following operation:",
              u"无法建立连接，请您尝试以下其中一种或多种操作:")
        + blank
        + txt(u"1、Allow the administrator prompt when it appears. A desktop without a polkit authentication "
              u"agent cannot show it: start one, or run the client in a desktop session that has one",
              u"1、出现管理员授权提示时请允许。桌面环境中没有 polkit 认证代理时无法弹出提示：请启动认证代理，"
              u"或在带有认证代理的桌面会话中运行客户端")
        + blank
        + txt(u"2、Make sure pppd, pptp and xl2tpd are installed (Debian packages ppp, pptp-linux, xl2tpd)",
              u"2、请确认已安装 pppd、pptp 和 xl2tpd（Debian 软件包 ppp、pptp-linux、xl2tpd）")
        + blank
        + txt(u"3、Make sure the kernel supports PPP: /dev/ppp must exist (modules ppp_generic, ppp_mppe, pptp, "
              u"l2tp_ppp)",
              u"3、请确认内核支持 PPP：/dev/ppp 必须存在（内核模块 ppp_generic、ppp_mppe、pptp、l2tp_ppp）")
        + blank
        + txt(u"4、Let the firewall pass GRE (IP protocol 47) and TCP port 1723 for mode 1, and UDP port 1701 for "
              u"mode 2",
              u"4、请让防火墙放行模式一所需的 GRE（IP 协议 47）和 TCP 1723 端口，以及模式二所需的 UDP 1701 端口")
        + blank + txt(u"5、To reopen the client software", u"5、关闭客户端后重新打开");
    // No blank is added here: reasonParagraph brings its own, and without a reason it returns an
    // empty string, so the text then ends at the last item.
    return text + reasonParagraph(reason);
}

QString reasonParagraph(const QString &reason)
{
    // The reason is appended and not filled in through a placeholder, so a percent sign in it
    // stays as it came.
    return reason.isEmpty() ? QString() : u"\n\n"_s + txt(u"Reason: ", u"原因：") + reason;
}

QString firstL2tpUseText()
{
    return txt(u"1、Setting L2TP parameters, please wait for 10 seconds",
               u"1、此台电脑是第一次使用L2TP模式，点击确定后将自动进行必要的参数设置，请稍等10秒左右")
        + u"\n\n"_s
        + txt(u"2、If there is a special problem, please restart your computer",
              u"2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试");
}

} // namespace nivora
