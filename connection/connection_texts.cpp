#include "connection_texts.h"

#include "language.h"

using namespace Qt::StringLiterals;

namespace nivora {

QString connectionFailureText()
{
    const QString blank = u"\n\n"_s;
    return txt(u"Unable to establish a connection, please try one or more of the following operation:",
               u"无法建立连接，请您尝试以下其中一种或多种操作:")
        + blank
        + txt(u"1、Your computer is the first use of L2TP protocol to login, please reboot your computer.",
              u"1、您的电脑是第一次使用模式二登录，请您重新启动电脑即可")
        + blank
        + txt(u"2、The window7 system, the need to close the client, then right click the client file select run "
              u"as Administrator",
              u"2、window7系统，需关闭客户端，再以右键单击客户端文件选择以管理员身份运行")
        + blank
        + txt(u"3、Open computer control panel -> open administrative tools -> Open Service -> Telephony and "
              u"server is set to automatic and start",
              u"3、打开电脑控制面板-->打开管理工具--->打开服务--->把Telephony及server设为自动并启动")
        + blank
        + txt(u"4、find out c:\\windows\\system32\\logfiles\\wmi\\RTbackup,right key and add SYSTEM to full "
              u"control,exit and relogin",
              u"4、找到c:\\windows\\system32\\logfiles\\wmi\\RTbackup,右键调出他的属性再选择\"安全\","
              u"添加SYSTEM并把它的权限中的完全控制给选上,确定后退出,重起一下即可")
        + blank
        + txt(u"5、Add this program to a firewall or antivirus software (such as 360) in the trust program",
              u"5、把此程序加入防火墙或防病毒类软件(如360安全卫士)的信任程序中")
        + blank + txt(u"6、To reopen the client software", u"6、关闭客户端后重新打开");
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
