// Tfrmmain: the connect sequence. It turns the chosen line into a running
// dial and returns; the monitor timers (mainfrm_monitor.cpp) follow it.
#include "pas_mainfrm.h"

#include "clock.h"
#include "codec.h"
#include "connect_values.h"
#include "dial_platform.h"
#include "digests.h"
#include "endpoints.h"
#include "http.h"
#include "language.h"
#include "line_value.h"
#include "modal.h"
#include "ras_connection.h"
#include "ras_entry_editor.h"
#include "routing_moments.h"
#include "session_state.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeView>

// Both connect handlers and the Enter key end in connectSequence, which works from top to bottom
// and leaves early at a step that fails. It locks the controls, hangs up the old entry, looks the
// line up, settles PPTP or L2TP, obtains credentials, writes an entry named by connectstamp and
// dials it. Values pass between the steps through SessionState, rasedt and rascon, so the order
// matters: the mode is read after the L2TP checks may have changed it, and the dial names the
// entry just written. The monitor timers start only once the dial call has returned 0.
Q_LOGGING_CATEGORY(lcConnect, "nivora.connect")

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// The line check waits this long for each read.
constexpr int LineCheckReadMs = 4000;

} // namespace

// True when the first route type is selected or sTabSheet2 is the open tab; either is enough.
bool Tfrmmain::allTrafficMode() const
{
    return routetype->currentIndex() == 0 || sPageControl1->currentWidget() == sTabSheet2;
}

void Tfrmmain::setStatus(const QString &text, bool red)
{
    statuslabel->setText(text);
    if (red)
        statuslabel->setStyleSheet(u"color: red;"_s);
}

// Disconnect takes the opposite state to the rest, so a locked window still offers a way out.
void Tfrmmain::lockConnectionControls(bool locked)
{
    for (QWidget *w : std::initializer_list<QWidget *>{IPAddrTxt, AreaTxt2, routetype, btn_conn, rb_pptp, rb_lp2p,
                                                       sCheckBox1, cesu, btn_speed, vt1, linenametxt,
                                                       linenamesearch, addgame})
        w->setEnabled(!locked);
    btn_disconn->setEnabled(locked);
}

void Tfrmmain::rb_pptpClick() { protocollabel->setText(tunnel::protocolCaption(tunnel::DialMode::Pptp)); }

void Tfrmmain::rb_lp2pClick() { protocollabel->setText(tunnel::protocolCaption(tunnel::DialMode::L2tp)); }

void Tfrmmain::restartrasservices() { tunnel::restartrasservices(*m_dialer, m_restartTiming); }

void Tfrmmain::showConnectionFailure()
{
    const QString blank = u"\n\n"_s;
    modal::message(
        this,
        txt(u"Unable to establish a connection, please try one or more of the following operation:",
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
            + blank + txt(u"6、To reopen the client software", u"6、关闭客户端后重新打开"));
}

void Tfrmmain::btn_connClick() { connectSequence(true); }

// Connects without arming the line rotation, unlike btn_connClick; a rotation timer already
// running is not touched by that choice.
void Tfrmmain::btn_conn2Click() { connectSequence(false); }

void Tfrmmain::connectSequence(bool armRotation)
{
    auto &state = SessionState::instance();
    // 1
    const QModelIndex focused = vt1->currentIndex();
    // Without a focused row the node becomes a default LineRef, so the row of an earlier connect
    // does not linger.
    state.currentnode = focused.isValid() ? m_lines->refAt(focused.row()) : LineRef();
    // 2
    const QString lineName = IPAddrTxt->currentText();
    // Only the test is trimmed; the lookup below gets the name as it stands in the box. This exit
    // comes before the lock, so the controls stay usable.
    if (lineName.trimmed().isEmpty()) {
        IPAddrTxt->setFocus();
        return;
    }
    // 3
    lockConnectionControls(true);
    // The earlier connection is given up from here on, even if the new line then turns out to be
    // missing.
    state.vpnconnected = false;
    hangupentry();
    // 4: a missing line leaves the controls locked; disconnecting unlocks them.
    const LineFields fields = lineLookup(state.linelistini, AreaTxt2->currentText(), lineName);
    if (fields.isEmpty()) {
        modal::message(this, txt(u"Error occurred, please close the program to run", u"发生错误，请关闭程序再重新运行"));
        return;
    }
    const QString server = lineaddrdecode(fields.address);
    state.lineextra = fields.kind;
    // Read once, so that the routing prepared before the dial and remoteDefaultGateway agree even
    // if the window changes during the message boxes or event processing below.
    const bool allTraffic = allTrafficMode();
    // 5
    if (routing())
        routing()->beforeDial(allTraffic, server);
    // 6
    StatusBar1Panel0->setText(txt(u"Connecting....", u"正在建立连接"));
    setStatus(txt(u"Connecting...", u"正在建立连接"), false);
    linelabel->setText(txt(u"Line:", u"连接线路：") + lineName);
    // 7
    rasedt->PPPDefault();
    rasedt->PBLocation = 1;
    // 8
    if (rb_lp2p->isChecked()) {
        const dial::TunnelService service = m_dialer->tunnelService();
        if (!service.available) {
            modal::message(this, txt(u"System error, does not support L2TP, will be linked with PPTP",
                                     u"系统出错，不支持模式二，将以模式一连接"));
            rb_pptp->setChecked(true);
            rb_lp2p->setChecked(false);
            // setChecked does not emit clicked, so the caption handler is called by hand.
            rb_pptpClick();
        } else if (!service.ipsecProhibited) {
            // When the service already reports IPsec as prohibited, this change, the notice and
            // the restart of the services are all skipped.
            m_dialer->prohibitIpsec();
            modal::message(this, txt(u"1、Setting L2TP parameters, please wait for 10 seconds",
                                     u"1、此台电脑是第一次使用L2TP模式，点击确定后将自动进行必要的参数设置，请稍等10秒左右")
                                     + u"\n\n"_s
                                     + txt(u"2、If there is a special problem, please restart your computer",
                                           u"2、如果导致您的网络断线或无法成功连接，请重新启动电脑再试"));
            setStatus(txt(u"Setting L2TP parameters, please wait for 10 seconds...",
                          u"正在进行L2TP设置，请稍等10秒左右......"),
                      true);
            restartrasservices();
        }
    }
    // Read only now, since the fallback above may have switched the radios to PPTP.
    const tunnel::DialMode mode = rb_lp2p->isChecked() ? tunnel::DialMode::L2tp : tunnel::DialMode::Pptp;
    // 9
    dial::EntryProperties &p = rasedt->props;
    p.deviceName = tunnel::deviceNameFor(mode, state.langindex);
    p.strategy = mode == tunnel::DialMode::L2tp ? dial::Strategy::L2tpOnly : dial::Strategy::PptpFirst;
    // 10
    state.connecthash = connectDigest(state.sessionhash1, state.sessionhash2);
    // 11
    p.deviceType = u"vpn"_s;
    p.previewUserPw = true;
    p.previewPhoneNumber = true;
    p.localPhoneNumber = server;
    state.vpnserverip = server;
    // 12
    tunnel::DialCredentials credentials;
    // Some line kinds get their credentials from the session's own login; the server is then not
    // asked, and connecthash is not sent.
    if (const auto own = tunnel::credentialsForKind(state.lineextra, state.loginuser, state.loginpass)) {
        credentials = *own;
    } else {
        const PostResult reply = formpost(endpointUrl(state.mainhost, Endpoint::IpCheck),
                                          {{u"serverip"_s, server},
                                           {u"username"_s, state.loginuser},
                                           {u"Upassword"_s, state.loginpass},
                                           {u"checkcode"_s, state.connecthash}},
                                          LineCheckReadMs);
        QApplication::processEvents();
        // A failed request is passed on with an empty body, so one set of outcomes covers both
        // cases. A reply that arrives empty can also come out as NetworkPoor, which is why the log
        // line tells the two apart.
        const tunnel::LineCheckResult check
            = tunnel::readLineCheckReply(reply.ok, reply.ok ? reply.body : QString(), state.loginuser, state.loginpass);
        if (check.outcome == tunnel::LineCheckOutcome::NetworkPoor) {
            qCInfo(lcConnect).noquote() << "line check failed:" << (reply.ok ? u"empty reply"_s : reply.error);
            // Disconnecting comes first, so that the text below is the last one written to the
            // status label.
            btn_disconnClick();
            setStatus(txt(u"network quality is poor, please try connecting again or try again later",
                          u"服务器繁忙或此时网络质量差，请更换线路或稍后再试"),
                      false);
            return;
        }
        if (check.outcome == tunnel::LineCheckOutcome::NoLineInformation) {
            modal::message(this, txt(u"Unable to query the server line information, please try connecting again or "
                                     u"try again later.",
                                     u"无法向服务器查询线路信息，请重新尝试连接或稍后再试."));
            btn_disconnClick();
            return;
        }
        credentials = check.credentials;
    }
    state.ownpassword = credentials.ownpassword;
    // 13
    state.connectstamp = tunnel::connectstampFor(clock::now());
    state.connectid = tunnel::connectidFor(clock::now(), tunnel::randomDigits(8));
    // 14
    p.requireDataEncryption = true;
    p.encryptionOptional = true;
    p.promoteAlternates = false;
    p.headerCompression = true;
    p.requirePap = p.requireEncryptedPassword = p.requireChap = p.requireMsChap = p.requireMsChap2 = true;
    // With all traffic chosen the tunnel becomes the default gateway; otherwise the existing
    // default route stays in use.
    p.remoteDefaultGateway = allTraffic;
    p.softwareCompression = true;
    p.custom = true;
    p.vpnType = true;
    // 15, 16
    rasedt->UserName = credentials.user;
    rasedt->Password = credentials.password;
    // Zero means success. The dial properties are tried only if the entry itself was written,
    // since || stops at the first failure.
    if (rasedt->PutAllEntryProps(state.connectstamp) != 0 || rasedt->PutDialProps(state.connectstamp) != 0) {
        showConnectionFailure();
        btn_disconnClick();
        return;
    }
    // 17
    rascon->EntryName = state.connectstamp;
    // The same location as set on rasedt, so the dial looks for the entry where it was written.
    rascon->PBLocation = 1;
    state.connhandle = 0;
    // code keeps the first failure: ConnectEx runs only after the dial parameters were read, and
    // its result then replaces the 0.
    int code = rascon->GetDialParams();
    if (code == 0)
        code = rascon->ConnectEx(state.connhandle);
    // 18: the routes and DNS stay as they are.
    if (code != 0) {
        setStatus(txt(u"Error cole:", u"错误代码") + QString::number(code) + u'-' + rascon->StatusStr, false);
        // Unlike the earlier failures, this one does not go through btn_disconnClick: it stops the
        // timers, unlocks the controls and hangs up itself.
        rast12->stop();
        statuscheck->stop();
        datecheck->stop();
        state.vpnconnected = false;
        lockConnectionControls(false);
        hangupentry();
        return;
    }
    // 19
    dialupstatus->start();
    Timer2->start();
    // keyPressEvent tests this button, so Enter on the window cannot start a second dial while it
    // is disabled.
    btn_conn->setEnabled(false);
    rast12->start();
    dialupcheck->start();
    datalabel->clear();
    state.connectstart = clock::now();
    if (armRotation && flagOn(state.autochangeip)) {
        // A setting that yields no interval leaves the rotation timer as it was, and the connect
        // carries on.
        if (const auto interval = tunnel::rotationIntervalMs(state.autochangesecs)) {
            autochangeline->setInterval(*interval);
            autochangeline->start();
        }
    }
}

bool Tfrmmain::eventFilter(QObject *watched, QEvent *event)
{
    if ((watched == IPAddrTxt || watched == vt1) && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            btn_connClick();
            // The key is consumed here, so the same press does not travel on to keyPressEvent and
            // connect a second time.
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Tfrmmain::keyPressEvent(QKeyEvent *event)
{
    // Enter anywhere in the window connects, but only while the connect
    // button could be pressed: not while a tunnel is up or being dialled.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && btn_conn->isEnabled()) {
        btn_connClick();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

} // namespace nivora
