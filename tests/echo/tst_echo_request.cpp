// SPDX-License-Identifier: MIT
// The echo program's line protocol: what is a request, and what is not.
#include "echo_request.h"

#include <QTest>

using namespace nivora::echo;

// Checks the text protocol by calling its parsers and writers directly, with no process, socket or
// network involved. Three of the tests are table-driven: Qt Test runs the function with the _data
// suffix first, then calls its partner once per row, so column names and types must match what the
// partner fetches. Request lines are parsed and written back, parsed addresses go on to the
// refusal check, and answer lines are parsed into a token, a kind and a time. A last test feeds
// the answer writers' output to the answer parser. The tests share no state, so their order does
// not matter.
class TestEchoRequest : public QObject
{
    Q_OBJECT
private slots:
    void requests_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QByteArray>("again"); // how it is written back, when valid
        QTest::newRow("plain") << QByteArray("echo 7 10.0.0.1 56 64 4000") << true
                               << QByteArray("echo 7 10.0.0.1 56 64 4000");
        // Every number sits at its upper bound here: 4294967295 is the largest 32-bit token, and
        // the rows below go one past each bound with 4294967296, 1401, 256 and 4001.
        QTest::newRow("largest") << QByteArray("echo 4294967295 255.255.255.254 1400 255 4000") << true
                                 << QByteArray("echo 4294967295 255.255.255.254 1400 255 4000");
        QTest::newRow("smallest") << QByteArray("echo 1 0.0.0.0 0 1 1") << true << QByteArray("echo 1 0.0.0.0 0 1 1");
        QTest::newRow("token 0") << QByteArray("echo 0 10.0.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("token too large") << QByteArray("echo 4294967296 10.0.0.1 56 64 4000") << false << QByteArray();
        // Each number has a single accepted spelling, so an accepted line can be compared byte for
        // byte with its rewritten form.
        QTest::newRow("leading zero") << QByteArray("echo 07 10.0.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("octet leading zero") << QByteArray("echo 7 10.0.0.01 56 64 4000") << false << QByteArray();
        QTest::newRow("octet over 255") << QByteArray("echo 7 10.0.0.256 56 64 4000") << false << QByteArray();
        QTest::newRow("three octets") << QByteArray("echo 7 10.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("five octets") << QByteArray("echo 7 10.0.0.1.2 56 64 4000") << false << QByteArray();
        QTest::newRow("a name") << QByteArray("echo 7 example.com 56 64 4000") << false << QByteArray();
        QTest::newRow("payload too large") << QByteArray("echo 7 10.0.0.1 1401 64 4000") << false << QByteArray();
        QTest::newRow("ttl 0") << QByteArray("echo 7 10.0.0.1 56 0 4000") << false << QByteArray();
        QTest::newRow("ttl 256") << QByteArray("echo 7 10.0.0.1 56 256 4000") << false << QByteArray();
        QTest::newRow("time-out 0") << QByteArray("echo 7 10.0.0.1 56 64 0") << false << QByteArray();
        QTest::newRow("time-out over 4 s") << QByteArray("echo 7 10.0.0.1 56 64 4001") << false << QByteArray();
        QTest::newRow("negative") << QByteArray("echo -7 10.0.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("extra field") << QByteArray("echo 7 10.0.0.1 56 64 4000 x") << false << QByteArray();
        QTest::newRow("missing field") << QByteArray("echo 7 10.0.0.1 56 64") << false << QByteArray();
        // Fields are separated by exactly one space; neither a run of spaces nor a tab will do.
        QTest::newRow("two spaces") << QByteArray("echo 7  10.0.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("trailing space") << QByteArray("echo 7 10.0.0.1 56 64 4000 ") << false << QByteArray();
        QTest::newRow("carriage return") << QByteArray("echo 7 10.0.0.1 56 64 4000\r") << false << QByteArray();
        QTest::newRow("tab") << QByteArray("echo\t7 10.0.0.1 56 64 4000") << false << QByteArray();
        QTest::newRow("other verb") << QByteArray("send 7 10.0.0.1 56 64 4000") << false << QByteArray();
        // The explicit size keeps the bytes after the NUL. Without it the array would end at the
        // NUL, and the row would merely repeat the missing-field case.
        QTest::newRow("nul inside") << QByteArray("echo 7 10.0.0.1\0 56 64 4000", 28) << false << QByteArray();
        QTest::newRow("too long") << QByteArray("echo 7 10.0.0.1 56 64 4000" + QByteArray(80, ' ')) << false
                                  << QByteArray();
        QTest::newRow("empty") << QByteArray() << false << QByteArray();
    }

    void requests()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(QByteArray, again);
        // The view is built from pointer and size, so an embedded NUL reaches the parser instead
        // of cutting the line short.
        const auto request = parseRequest(std::string_view(line.constData(), size_t(line.size())));
        // A mismatch returns from the test here, so the request is dereferenced below only when it
        // holds a value.
        QCOMPARE(request.has_value(), valid);
        if (valid)
            QCOMPARE(QByteArray::fromStdString(requestLine(*request)), again);
    }

    void refusedAddresses_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<bool>("refused");
        QTest::newRow("this network") << QByteArray("0.1.2.3") << true;
        QTest::newRow("multicast") << QByteArray("224.0.0.1") << true;
        QTest::newRow("last multicast") << QByteArray("239.255.255.255") << true;
        QTest::newRow("reserved") << QByteArray("240.0.0.1") << true;
        QTest::newRow("limited broadcast") << QByteArray("255.255.255.255") << true;
        QTest::newRow("loopback") << QByteArray("127.0.0.1") << false;
        QTest::newRow("private") << QByteArray("10.99.0.10") << false;
        QTest::newRow("public") << QByteArray("203.0.113.9") << false;
        QTest::newRow("just below multicast") << QByteArray("223.255.255.255") << false;
    }

    void refusedAddresses()
    {
        QFETCH(QByteArray, address);
        QFETCH(bool, refused);
        const auto quad = parseQuad(address.toStdString());
        QVERIFY(quad);
        // addressRefusal gives a null pointer for an address that may be asked; only whether there
        // is a refusal is compared, not its text.
        QCOMPARE(addressRefusal(*quad) != nullptr, refused);
    }

    void answers_data()
    {
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("valid");
        // Invalid rows put 0 in this column and the next as mere filler, since answers() returns
        // before comparing them.
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("microseconds");
        QTest::newRow("reply") << QByteArray("12 reply 1534") << true << int(Answer::Kind::Reply) << qint64(1534);
        QTest::newRow("lost") << QByteArray("12 lost") << true << int(Answer::Kind::Lost) << qint64(0);
        QTest::newRow("refused") << QByteArray("12 refused rate") << true << int(Answer::Kind::Refused) << qint64(0);
        QTest::newRow("no token") << QByteArray("reply 1534") << false << 0 << qint64(0);
        QTest::newRow("token 0") << QByteArray("0 lost") << false << 0 << qint64(0);
        QTest::newRow("bad time") << QByteArray("12 reply -1") << false << 0 << qint64(0);
        QTest::newRow("unknown") << QByteArray("12 maybe") << false << 0 << qint64(0);
        // The space after the verb is there but no word follows, so a refusal without a reason is
        // not an answer.
        QTest::newRow("refused, no word") << QByteArray("12 refused ") << false << 0 << qint64(0);
    }

    void answers()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, valid);
        QFETCH(int, kind);
        QFETCH(qint64, microseconds);
        const auto answer = parseAnswer(line.toStdString());
        QCOMPARE(answer.has_value(), valid);
        if (!valid)
            return;
        // The token is fixed rather than a column, so every valid row must begin with 12.
        QCOMPARE(answer->token, 12u);
        QCOMPARE(int(answer->kind), kind);
        // Lost and refused answers carry no time, and their rows expect the field to read 0.
        QCOMPARE(answer->microseconds, microseconds);
    }

    // What the program writes, the client reads back unchanged.
    void answersRoundTrip()
    {
        QCOMPARE(parseAnswer(replyLine(9, 250))->microseconds, 250);
        QCOMPARE(int(parseAnswer(lostLine(9))->kind), int(Answer::Kind::Lost));
        // The word must survive whole, hyphen and digits included.
        QCOMPARE(parseAnswer(refusedLine(9, "send-101"))->word, std::string("send-101"));
    }
};

// No application object is created; the parsers run without an event loop.
QTEST_APPLESS_MAIN(TestEchoRequest)
#include "tst_echo_request.moc"
