// SPDX-License-Identifier: MIT
// ICMP echo over both kinds of socket, against a responder of the test's own
// in a private network namespace: replies after their delays, silence, a
// cancelled wait, and a datagram socket only where the ping group allows it.
#include "echo_responder.h"
#include "icmp_echo.h"
#include "net_types.h"
#include "netns_sandbox.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include <thread>

using namespace nivora;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(nivora::net::EchoSocket)

namespace {

bool setPingGroup(const QByteArray &range)
{
    QFile f(u"/proc/sys/net/ipv4/ping_group_range"_s);
    return f.open(QIODevice::WriteOnly) && f.write(range) == range.size();
}

quint32 addr(const char *text) { return *net::parseDottedQuad(QString::fromLatin1(text)); }

} // namespace

class TestIcmpEcho : public QObject
{
    Q_OBJECT
    test::EchoResponder m_responder;

private slots:
    void initTestCase()
    {
        // A new network namespace starts with no group allowed to ping.
        QVERIFY(setPingGroup("0 2147483647"));
        QVERIFY(m_responder.start());
        m_responder.answer(u"10.99.0.1"_s, 1);
        m_responder.answer(u"10.99.0.10"_s, 10);
        m_responder.answer(u"10.99.0.111"_s, 111);
    }

    void replies_data()
    {
        QTest::addColumn<net::EchoSocket>("kind");
        QTest::addColumn<QString>("address");
        QTest::addColumn<int>("delay");
        for (auto [kind, name] : {std::pair{net::EchoSocket::Datagram, "datagram"}, std::pair{net::EchoSocket::Raw, "raw"}})
            for (int delay : {1, 10, 111})
                QTest::addRow("%s, %d ms", name, delay) << kind << u"10.99.0.%1"_s.arg(delay) << delay;
    }

    void replies()
    {
        QFETCH(net::EchoSocket, kind);
        QFETCH(QString, address);
        QFETCH(int, delay);
        const int before = m_responder.requests(address);
        const net::EchoResult r = net::icmpEcho(kind, *net::parseDottedQuad(address), 56, 64, 2000);
        QVERIFY2(r.replied, qPrintable(r.error));
        // The responder waits its delay before it answers.
        QVERIFY2(r.roundTripMs >= delay, qPrintable(QString::number(r.roundTripMs)));
        QCOMPARE(m_responder.requests(address), before + 1);
    }

    // Several echoes at once each get their own reply.
    void concurrentEchoes()
    {
        std::vector<std::thread> workers;
        std::atomic<int> right{0};
        for (int i = 0; i < 12; ++i)
            workers.emplace_back([&, i] {
                const char *target = i % 2 ? "10.99.0.10" : "10.99.0.111";
                const int delay = i % 2 ? 10 : 111;
                const auto kind = i % 3 ? net::EchoSocket::Raw : net::EchoSocket::Datagram;
                const net::EchoResult r = net::icmpEcho(kind, addr(target), 56, 64, 2000);
                // Its own reply: the 10 ms target's comes long before the other's.
                if (r.replied && r.roundTripMs >= delay && (delay == 111 || r.roundTripMs < 111))
                    ++right;
            });
        for (std::thread &t : workers)
            t.join();
        QCOMPARE(right.load(), 12);
    }

    void silenceAndCancel()
    {
        QElapsedTimer clock;
        clock.start();
        net::EchoResult r = net::icmpEcho(net::EchoSocket::Datagram, addr("10.99.0.200"), 56, 64, 300);
        QVERIFY(!r.replied && r.error.isEmpty());
        QVERIFY(clock.elapsed() >= 290);

        std::atomic<bool> cancel{false};
        std::thread canceller([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            cancel = true;
        });
        clock.restart();
        r = net::icmpEcho(net::EchoSocket::Raw, addr("10.99.0.200"), 56, 64, 4000, &cancel);
        canceller.join();
        QVERIFY(!r.replied);
        QVERIFY(clock.elapsed() < 1000);
    }

    // The datagram socket only for groups the system admits; the raw one for root.
    void socketPermissions()
    {
        QVERIFY(net::canOpenEchoSocket(net::EchoSocket::Datagram));
        QVERIFY(setPingGroup("1 0"));
        QVERIFY(!net::canOpenEchoSocket(net::EchoSocket::Datagram));
        const net::EchoResult refused = net::icmpEcho(net::EchoSocket::Datagram, addr("10.99.0.1"), 56, 64, 500);
        QVERIFY(!refused.error.isEmpty());
        QVERIFY(net::canOpenEchoSocket(net::EchoSocket::Raw));
        QVERIFY(setPingGroup("0 2147483647"));
    }

    void targets()
    {
        QCOMPARE(net::resolveEchoTarget(u" 10.99.0.1 "_s), std::optional<quint32>(addr("10.99.0.1")));
        QCOMPARE(net::resolveEchoTarget(u"localhost"_s), std::optional<quint32>(addr("127.0.0.1")));
        QVERIFY(!net::resolveEchoTarget(QString()));
        QVERIFY(!net::resolveEchoTarget(u"no-such-host.invalid"_s));
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestIcmpEcho)
#include "tst_icmp_echo.moc"
