// SPDX-License-Identifier: MIT
#include "lock_window.h"

#include "connection_controller.h"
#include "dial_fixture.h"
#include "helper_client.h"
#include "modal.h"
#include "pas_mainfrm.h"
#include "refbackend_fixture.h"
#include "session_state.h"
#include "vm_check_support.h"
#include "window_driver.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QRadioButton>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace nivora::vmcheck {

LockSession::LockSession()
    : m_backend(std::make_unique<RefBackendFixture>())
{
}

LockSession::~LockSession() = default;

// Each step runs only if the one before it succeeded: the data files are written first, since the
// backend is started on them. A failure up to the last write gives the fixed text in `error`, a
// failed start gives the fixture's own.
bool LockSession::startBackend(QString *error)
{
    RefBackendFixture &b = *m_backend;
    // The demo data set with the bypass address beyond the gateway.
    QByteArray server = b.prepare() ? b.readDataFile(u"server.ini"_s) : QByteArray();
    // The newlines on both sides make this match a whole line only. When prepare() fails the text
    // is empty, so `demo` is false and nothing is written.
    const QByteArray demoBypass = "\nbypassaddr = 127.0.0.9\n";
    const bool demo = server.contains(demoBypass);
    server.replace(demoBypass, QByteArray("\nbypassaddr = " + Bypass.toLatin1() + '\n'));
    const bool written = demo && b.writeDataFile(u"server.ini"_s, server)
        && b.writeDataFile(u"lines.ini"_s,
                           b.readDataFile(u"lines.ini"_s)
                               + "\n[虚拟机]\n"
                                 "真实线路 = 10.200.0.1, 99%, 1, 1\n"
                                 "本地线路 = 10.199.0.5, 99%, 1, 1\n")
        && b.writeDataFile(u"routes.ini"_s,
                           b.readDataFile(u"routes.ini"_s) + "\n[vm]\nr1 = 10.203.0.0|255.255.255.0\n");
    if (!written || !b.start()) {
        *error = written ? b.errorString() : u"cannot write the backend's data set"_s;
        return false;
    }
    b.serveAsAllHosts();
    // The hook captures nothing, so it stays valid after this session object is gone.
    modal::setHook([](modal::Kind, const QString &text) {
        std::printf("message box: %s\n", qPrintable(text));
        return true;
    });
    return true;
}

bool LockSession::beginRow()
{
    // Replacing the old QTemporaryDir also deletes its directory, so no settings pass from one row
    // to the next. The variables are set before the helper is launched and before a window is
    // opened.
    m_home = std::make_unique<QTemporaryDir>();
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
    SessionState::instance().resetForTests();
    // Set after the reset, which could otherwise undo it.
    SessionState::instance().dnsvalue = u"10.203.0.53,10.203.0.54"_s;
    m_helper = helper::HelperClient::launch(test::helperProgram());
    return m_helper->waitReady(60000);
}

bool LockSession::endRow()
{
    // The helper is destroyed before the wait, which handles events while it polls for up to 30
    // seconds. Its listeners hold a reference to the row's window and must not be called once that
    // window is gone.
    m_helper.reset();
    return QTest::qWaitFor([] { return localPppd().isEmpty(); }, 30000);
}

bool LockSession::open(Tfrmmain &main) const
{
    // Wired as the program's entry wires it. The row's window goes before
    // endRow() takes the helper away, with no event handled in between.
    m_helper->setLossListener([&main](const QString &why, bool restarted) { main.helperLost(why, restarted); });
    m_helper->setNetworkListener([&main](const helper::HelperClient::NetworkEvent &e) {
        using Event = helper::HelperClient::NetworkEvent;
        // A kind other than UplinkMoved goes to packetFilterChanged(): BlockFailed with its error
        // text, the rest with an empty string.
        if (e.kind == Event::UplinkMoved)
            main.connection()->uplinkMoved(e.gateway, e.interface, e.moved);
        else
            main.connection()->packetFilterChanged(e.kind == Event::BlockFailed ? e.error : QString());
    });
    ConnectionTiming timing;
    timing.serviceRestart = {1000, 1000};
    main.connection()->setTiming(timing);
    return test::openAs(main, m_home->filePath(u"machine.ini"_s), u"demo"_s, u"demo123"_s, 120000);
}

bool pickLine(Tfrmmain &main, const QString &line, bool allTraffic, bool mode2)
{
    if (allTraffic) {
        main.sPageControl1->setCurrentWidget(main.sTabSheet2);
    } else {
        main.sPageControl1->setCurrentWidget(main.sTabSheet1);
        main.routetype->setCurrentIndex(main.routetype->findText(u"vm"_s));
    }
    // findText() gives -1 for an unknown area, which leaves the box without a selection. Nothing
    // is reported here; the comparison at the end is what notices a line that could not be chosen.
    main.AreaTxt2->setCurrentIndex(main.AreaTxt2->findText(u"虚拟机"_s));
    main.AreaTxt2Change();
    for (int row = 0; row < main.lineModel()->rowCount(); ++row)
        if (main.lineModel()->record(row).name == line)
            main.selectLine(row);
    (mode2 ? main.rb_lp2p : main.rb_pptp)->setChecked(true);
    // setChecked() does not emit clicked(), so the click handler is called by hand.
    if (mode2)
        main.rb_lp2pClick();
    // Read back from the window, not from the arguments: a line name that matched no row was never
    // selected, and the comparison then fails unless the window already showed it.
    return main.allTrafficMode() == allTraffic && main.IPAddrTxt->currentText() == line;
}

bool connected() { return SessionState::instance().vpnconnected; }

bool connectNow(Tfrmmain &main, const QByteArray &tag, const char *name)
{
    QElapsedTimer clock;
    clock.start();
    main.connection()->btn_connClick();
    // The predicate is polled with events handled in between, so the dial can progress. After 90
    // seconds without a tunnel no figure is printed.
    if (!QTest::qWaitFor(connected, 90000))
        return false;
    measure(tag, name, QString::number(clock.elapsed()));
    return true;
}

QString statusOf(const Tfrmmain &main) { return main.statuslabel->text() + u" | "_s + main.statuslabel->toolTip(); }

namespace {

quint64 pppTxBytes()
{
    QFile f(u"/sys/class/net/ppp0/statistics/tx_bytes"_s);
    // Without a ppp0 interface the file cannot be opened and the count is 0.
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toULongLong() : 0;
}

} // namespace

int throughTunnel(const QByteArray &tag, const char *name, const QString &address)
{
    // Read before the pings so that the difference covers them: 5000 bytes before and 5840 after
    // print as 840. Replies alone would not show which interface carried the pings; other traffic
    // on ppp0 is counted as well.
    const quint64 before = pppTxBytes();
    const int replies = pings(address, TunnelPings);
    measure(tag, name,
            u"%1/%2 replies from %3, ppp0 sent %4 bytes"_s.arg(replies)
                .arg(TunnelPings)
                .arg(address)
                .arg(pppTxBytes() - before));
    return replies;
}

namespace {

// "net:[inode]": the network namespace a process is in (empty once it is gone).
QByteArray netNamespace(const QByteArray &pid)
{
    char target[64] = {};
    const QByteArray link = "/proc/" + pid + "/ns/net";
    // readlink() adds no terminating zero, so the result is built from the returned length. A
    // process that has exited gives -1 and thus an empty name.
    const ssize_t n = ::readlink(link.constData(), target, sizeof target - 1);
    return n > 0 ? QByteArray(target, n) : QByteArray();
}

} // namespace

QStringList localPppd()
{
    const QByteArray self = netNamespace("self");
    QStringList pids;
    // pgrep also lists pppd processes of other network namespaces, hence the comparison with our
    // own. Empty output still splits into one empty item, which is skipped, and a process that
    // exits after pgrep saw it no longer matches.
    for (const QByteArray &pid : run({u"pgrep"_s, u"-x"_s, u"pppd"_s}).split('\n'))
        if (!pid.isEmpty() && netNamespace(pid) == self)
            pids << QString::fromLatin1(pid);
    return pids;
}

QString yesNo(bool yes) { return yes ? u"yes"_s : u"no"_s; }
QString orNone(const QByteArray &text) { return text.isEmpty() ? u"(none)"_s : QString::fromUtf8(text); }

} // namespace nivora::vmcheck
