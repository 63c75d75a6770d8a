// SPDX-License-Identifier: MIT
// Echoes sent by the root helper for a client that may not open an ICMP
// socket: through the real helper, against the test's own responder; what
// the helper refuses (anything but one unicast address, a time-out over
// 4 s, a payload of the client's, too many requests).
#include "echo_responder.h"
#include "helper_client.h"
#include "helper_echo.h"
#include "dial_fixture.h"
#include "net_types.h"
#include "netns_sandbox.h"
#include "protocol.h"

#include <QElapsedTimer>
#include <QJsonObject>
#include <QTest>

#include <future>
#include <thread>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestHelperEcho : public QObject
{
    Q_OBJECT
    test::EchoResponder m_responder;
    std::unique_ptr<helper::HelperClient> m_helper;

    QJsonObject echoRequest(const QJsonObject &args)
    {
        return m_helper->call(QString::fromUtf16(helper::op::Echo), args);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_responder.start());
        m_responder.answer(u"10.99.0.10"_s, 10);
        m_helper = helper::HelperClient::launch(test::helperProgram());
        QVERIFY(m_helper->waitReady(10000));
    }

    void cleanupTestCase() { m_helper.reset(); }

    // A worker thread waits for the helper's echo while this thread runs
    // the event loop that carries it.
    void echoFromAWorker()
    {
        helper::HelperEcho echo(*m_helper);
        std::promise<net::EchoResult> replied, silent;
        std::thread worker([&] {
            const net::EchoFunction viaHelper = echo.function();
            replied.set_value(viaHelper(*net::parseDottedQuad(u"10.99.0.10"_s), 56, 64, 2000, nullptr));
            silent.set_value(viaHelper(*net::parseDottedQuad(u"10.99.0.200"_s), 56, 64, 300, nullptr));
        });
        auto a = replied.get_future();
        auto b = silent.get_future();
        QTRY_VERIFY_WITH_TIMEOUT(b.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 10000);
        worker.join();
        const net::EchoResult r = a.get();
        QVERIFY(r.replied);
        // The responder waits 10 ms before it answers.
        QVERIFY2(r.roundTripMs >= 10, qPrintable(QString::number(r.roundTripMs)));
        QVERIFY(!b.get().replied);
        QVERIFY(m_responder.requests(u"10.99.0.10"_s) >= 1);
    }

    // A latency test never starts the helper (and with it the
    // administrator prompt): a helper that is not running is not asked.
    void helperNotRunningIsNotStarted()
    {
        auto idle = helper::HelperClient::launch(test::helperProgram());
        helper::HelperEcho echo(*idle);
        std::promise<net::EchoResult> answered;
        std::thread worker([&] {
            answered.set_value(echo.function()(*net::parseDottedQuad(u"10.99.0.10"_s), 56, 64, 1000, nullptr));
        });
        auto outcome = answered.get_future();
        QTRY_VERIFY_WITH_TIMEOUT(outcome.wait_for(std::chrono::seconds(0)) == std::future_status::ready, 5000);
        worker.join();
        const net::EchoResult r = outcome.get();
        QVERIFY(!r.replied);
        QVERIFY(r.unavailable);
        QCOMPARE(idle->state(), helper::HelperClient::State::NotStarted);
    }

    void refusals_data()
    {
        QTest::addColumn<QJsonObject>("args");
        const QJsonObject good{{u"address"_s, u"10.99.0.10"_s}, {u"timeoutMs"_s, 1000}, {u"token"_s, 7}};
        auto with = [&good](const char *key, const QJsonValue &v) {
            QJsonObject o = good;
            o.insert(QString::fromLatin1(key), v);
            return o;
        };
        QTest::newRow("broadcast") << with("address", u"255.255.255.255"_s);
        QTest::newRow("multicast") << with("address", u"224.0.0.1"_s);
        QTest::newRow("unspecified") << with("address", u"0.0.0.0"_s);
        QTest::newRow("a name") << with("address", u"example.com"_s);
        QTest::newRow("two addresses") << with("address", u"10.99.0.10,10.99.0.11"_s);
        QTest::newRow("time-out 0") << with("timeoutMs", 0);
        QTest::newRow("time-out over 4 s") << with("timeoutMs", 4001);
        QTest::newRow("token 0") << with("token", 0);
        QTest::newRow("token not whole") << with("token", 1.5);
        QTest::newRow("a payload of the client's") << with("payload", u"AAAA"_s);
    }

    void refusals()
    {
        QFETCH(QJsonObject, args);
        const QJsonObject answer = echoRequest(args);
        QCOMPARE(answer.value(u"ok"_s).toBool(), false);
        QCOMPARE(answer.value(u"errnum"_s).toInt(), EINVAL);
    }

    // More than a second's allowance at once: the rest is refused.
    void rateBound()
    {
        QTest::qWait(1100); // a full allowance
        int accepted = 0, refusedForRate = 0;
        QElapsedTimer clock;
        clock.start();
        for (int i = 0; i < 60; ++i) {
            const QJsonObject answer = echoRequest(
                {{u"address"_s, u"10.99.0.10"_s}, {u"timeoutMs"_s, 500}, {u"token"_s, 1000 + i}});
            if (answer.value(u"ok"_s).toBool())
                ++accepted;
            else if (answer.value(u"errnum"_s).toInt() == EAGAIN)
                ++refusedForRate;
        }
        // The allowance, and what refilled while the requests went out.
        const int refilled = int(clock.elapsed() * 40 / 1000) + 1;
        QVERIFY2(accepted >= 40 && accepted <= 40 + refilled, qPrintable(QString::number(accepted)));
        QVERIFY(refusedForRate > 0 || refilled >= 20);
        QCOMPARE(accepted + refusedForRate, 60);
    }
};

NIVORA_NAMESPACE_TEST_MAIN(TestHelperEcho)
#include "tst_helper_echo.moc"
