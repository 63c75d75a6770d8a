// SPDX-License-Identifier: MIT
// Desktop notifications against a notification server of the test's own on
// a private bus: what each notice carries, how a group's notices replace
// each other, the escaping for servers that read markup, the way back to
// the tray without a server, and that no call waits for the server.
#include "desktop_notifier.h"
#include "fake_notification_server.h"
#include "private_bus.h"

#include <QSignalSpy>
#include <QTest>

using namespace nivora;
using namespace nivora::test;
using namespace Qt::StringLiterals;

namespace {

const DesktopNotifier::Identity Nivora{u"Nivora"_s, u"org.nivora.Nivora"_s, u"org.nivora.Nivora"_s};

} // namespace

class TestDesktopNotifier : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void noticeCarriesTheProgram();
    void groupReplacesItsNotice();
    void bodiesEscapedForMarkup_data();
    void bodiesEscapedForMarkup();
    void withoutServerTheTrayShows();
    void serverGoneMidwayTheTrayShows();
    void nothingWaitsForTheServer();

private:
    PrivateBus m_bus;
    QDBusConnection m_client{QString()};
};

void TestDesktopNotifier::initTestCase()
{
    const QString error = m_bus.start();
    QVERIFY2(error.isEmpty(), qPrintable(error));
    m_client = m_bus.connect(u"client"_s);
    QVERIFY(m_client.isConnected());
}

// The program's name, its icon and launcher, the urgency as the byte the
// specification asks for, the expiry; summary and body as given.
void TestDesktopNotifier::noticeCarriesTheProgram()
{
    FakeNotificationServer server(m_bus, {u"body"_s});
    QVERIFY(server.isReady());
    DesktopNotifier notifier(Nivora, m_client);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"用户名:demo"_s, DesktopNotifier::Urgency::Critical, 10000);
    QTRY_COMPARE(server.notices().size(), 1);
    const FakeNotificationServer::Notice n = server.notices().constFirst();
    QCOMPARE(n.appName, u"Nivora"_s);
    QCOMPARE(n.icon, u"org.nivora.Nivora"_s);
    QCOMPARE(n.summary, u"Nivora"_s);
    QCOMPARE(n.body, u"用户名:demo"_s);
    QCOMPARE(n.replacesId, 0u);
    QCOMPARE(n.expireMs, 10000);
    QVERIFY(n.actions.isEmpty());
    QCOMPARE(n.hints.value(u"desktop-entry"_s).toString(), u"org.nivora.Nivora"_s);
    const QVariant urgency = n.hints.value(u"urgency"_s);
    QCOMPARE(urgency.metaType(), QMetaType::fromType<uchar>());
    QCOMPARE(urgency.value<uchar>(), uchar(2));
    QCOMPARE(notifier.route(), DesktopNotifier::Route::Server);
}

// Connected, dropped, redialling: one notification that changes, not
// three. A notice made while the one before it is still on its way waits
// for that one's id; a newer one supersedes it while it waits. Another
// group has a notification of its own.
void TestDesktopNotifier::groupReplacesItsNotice()
{
    FakeNotificationServer server(m_bus, {u"body"_s});
    QVERIFY(server.isReady());
    DesktopNotifier notifier(Nivora, m_client);
    QTRY_COMPARE(notifier.route(), DesktopNotifier::Route::Server);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"connected"_s);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"dropped"_s);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"redialling"_s);
    QTRY_COMPARE(server.notices().size(), 2);
    notifier.notify(u"reminder"_s, u"Nivora"_s, u"3 days left"_s);
    QTRY_COMPARE(server.notices().size(), 3);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"connected again"_s);
    QTRY_COMPARE(server.notices().size(), 4);

    const QList<FakeNotificationServer::Notice> n = server.notices();
    QCOMPARE(n[0].body, u"connected"_s);
    QCOMPARE(n[0].replacesId, 0u);
    QCOMPARE(n[1].body, u"redialling"_s);
    QCOMPARE(n[1].replacesId, n[0].id);
    QCOMPARE(n[2].replacesId, 0u);
    QVERIFY(n[2].id != n[0].id);
    QCOMPARE(n[3].replacesId, n[0].id);
    QCOMPARE(n[3].id, n[0].id);
    QTest::qWait(50); // nothing else arrives
    QCOMPARE(server.notices().size(), 4);
}

// The backend's words may hold markup and entities. A server that reads
// markup gets them escaped, so they show as written and no link or
// picture comes of them; one that does not gets them as they are (escaped
// they would show as "&amp;"). The summary is plain text for every server.
void TestDesktopNotifier::bodiesEscapedForMarkup_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<QString>("body");
    const QString hostile
        = u"<a href=\"https://evil.example/x?a=1&b=2\">续费</a> & <img src=\"file:///etc/passwd\"/>"_s;
    QTest::newRow("markup") << QStringList{u"body"_s, u"body-markup"_s, u"body-hyperlinks"_s}
                            << u"&lt;a href=&quot;https://evil.example/x?a=1&amp;b=2&quot;&gt;续费&lt;/a&gt; &amp; "
                               u"&lt;img src=&quot;file:///etc/passwd&quot;/&gt;"_s;
    QTest::newRow("plain") << QStringList{u"body"_s} << hostile;
}

void TestDesktopNotifier::bodiesEscapedForMarkup()
{
    QFETCH(QStringList, capabilities);
    QFETCH(QString, body);
    FakeNotificationServer server(m_bus, capabilities);
    QVERIFY(server.isReady());
    DesktopNotifier notifier(Nivora, m_client);
    const QString title = u"<b>过期提醒</b>"_s;
    notifier.notify(u"reminder"_s, title,
                    u"<a href=\"https://evil.example/x?a=1&b=2\">续费</a> & <img src=\"file:///etc/passwd\"/>"_s);
    QTRY_COMPARE(server.notices().size(), 1);
    QCOMPARE(server.notices().constFirst().body, body);
    QCOMPARE(server.notices().constFirst().summary, title);
    QCOMPARE(notifier.serverShowsMarkup(), capabilities.contains(u"body-markup"_s));
}

// No bus at all, or a bus without a server: every notice comes back for
// the tray, those made before the server's absence was known too. A server
// that starts later takes over.
void TestDesktopNotifier::withoutServerTheTrayShows()
{
    {
        DesktopNotifier nowhere(Nivora, QDBusConnection(QString()));
        QSignalSpy back(&nowhere, &DesktopNotifier::unposted);
        nowhere.notify(u"connection"_s, u"Nivora"_s, u"connected"_s);
        QCOMPARE(back.size(), 1); // at once
        QCOMPARE(nowhere.route(), DesktopNotifier::Route::Absent);
    }

    DesktopNotifier notifier(Nivora, m_client);
    QSignalSpy back(&notifier, &DesktopNotifier::unposted);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"connected"_s);
    notifier.notify(u"update"_s, u"更新提示"_s, u"已经有更新版本"_s);
    QTRY_COMPARE(notifier.route(), DesktopNotifier::Route::Absent);
    QCOMPARE(back.size(), 2);
    QCOMPARE(back[0], (QVariantList{u"Nivora"_s, u"connected"_s}));
    QCOMPARE(back[1], (QVariantList{u"更新提示"_s, u"已经有更新版本"_s}));
    notifier.notify(u"connection"_s, u"Nivora"_s, u"dropped"_s);
    QCOMPARE(back.size(), 3);

    FakeNotificationServer server(m_bus, {u"body"_s});
    QVERIFY(server.isReady());
    QTRY_COMPARE(notifier.route(), DesktopNotifier::Route::Server);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"redialling"_s);
    QTRY_COMPARE(server.notices().size(), 1);
    QCOMPARE(server.notices().constFirst().replacesId, 0u); // nothing of it on this server yet
    QCOMPARE(back.size(), 3);
}

// A server that quits with a notice unanswered: that notice and the one
// waiting behind it come back for the tray, and so do the next ones.
void TestDesktopNotifier::serverGoneMidwayTheTrayShows()
{
    auto server = std::make_unique<FakeNotificationServer>(m_bus, QStringList{u"body"_s});
    QVERIFY(server->isReady());
    DesktopNotifier notifier(Nivora, m_client);
    QTRY_COMPARE(notifier.route(), DesktopNotifier::Route::Server);
    QSignalSpy back(&notifier, &DesktopNotifier::unposted);
    server->holdAnswers(true);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"connected"_s);
    QTRY_COMPARE(server->heldCount(), 1);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"dropped"_s);
    server.reset();
    QTRY_COMPARE(back.size(), 2);
    // The server's leaving and its unanswered call may come in either order.
    QStringList bodies{back[0].value(1).toString(), back[1].value(1).toString()};
    bodies.sort();
    QCOMPARE(bodies, (QStringList{u"connected"_s, u"dropped"_s}));
    QCOMPARE(notifier.route(), DesktopNotifier::Route::Absent);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"redialling"_s);
    QCOMPARE(back.size(), 3);
}

// A server that has not answered yet, neither the question of its
// capabilities nor a notice: notify() returns, the event loop turns, and
// the notices go out in order once the answers come. Had a call waited
// for its answer, it would have timed out before the release and the
// second notice would not replace the first.
void TestDesktopNotifier::nothingWaitsForTheServer()
{
    FakeNotificationServer server(m_bus, {u"body"_s, u"body-markup"_s});
    QVERIFY(server.isReady());
    server.holdAnswers(true);
    DesktopNotifier notifier(Nivora, m_client);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"connected & up"_s);
    QCOMPARE(notifier.route(), DesktopNotifier::Route::Asking);
    QTRY_COMPARE(server.calls(), QStringList{u"GetCapabilities"_s});
    QVERIFY(server.notices().isEmpty()); // it waits for the capabilities

    server.release();
    QTRY_COMPARE(server.notices().size(), 1);
    QCOMPARE(server.notices().constFirst().body, u"connected &amp; up"_s);
    notifier.notify(u"connection"_s, u"Nivora"_s, u"dropped"_s);
    QTRY_COMPARE(server.heldCount(), 1); // the first notice's id
    QTest::qWait(50);
    QCOMPARE(server.notices().size(), 1); // the second waits for it

    server.holdAnswers(false);
    server.release();
    QTRY_COMPARE(server.notices().size(), 2);
    QCOMPARE(server.notices().constLast().replacesId, server.notices().constFirst().id);
}

QTEST_GUILESS_MAIN(TestDesktopNotifier)
#include "tst_desktop_notifier.moc"
