// SPDX-License-Identifier: MIT
// The backend's encoders against the client's decoders: whatever the server
// encodes must decode back to exactly what it was configured with.
#include "codec.h"
#include "documents.h"
#include "encoder.h"

#include <nivora/build_settings.h>

#include <QTest>

using namespace nivora;
using namespace nivora::refbackend;
using namespace Qt::StringLiterals;

namespace {

// Printable text of a given length, different at every position, so a
// misplaced block cannot go unnoticed.
QString sample(int length, char16_t first = u'0')
{
    QString s;
    for (int i = 0; i < length; ++i)
        s.append(QChar(char16_t(first + (i * 7) % 75)));
    return s;
}

} // namespace

class TestRefbackendEncoder : public QObject
{
    Q_OBJECT
private slots:
    void unswapUndoesSwapAtEveryLength();
    void lineAddressRoundTrip_data();
    void lineAddressRoundTrip();
    void credentialRoundTrip_data();
    void credentialRoundTrip();
    void ipCheckReplyForms();
    void unencodableNameGivesNoReply();
};

void TestRefbackendEncoder::unswapUndoesSwapAtEveryLength()
{
    // Lengths below one block, between one and two blocks, and above: the
    // decoder's swap is a different permutation in each range.
    for (int width = 1; width <= 8; ++width) {
        for (int length = 0; length <= 3 * width + 2; ++length) {
            const QString text = sample(length);
            QCOMPARE(swapblocks(unswapblocks(text, width), width), text);
        }
    }
}

void TestRefbackendEncoder::lineAddressRoundTrip_data()
{
    QTest::addColumn<QString>("address");
    QTest::newRow("loopback") << u"127.0.0.11"_s;
    QTest::newRow("shortest quad") << u"1.2.3.4"_s;
    QTest::newRow("longest quad") << u"255.255.255.255"_s;
    QTest::newRow("host name") << u"line-07.hk.example.net"_s;
    QTest::newRow("one character") << u"a"_s;
    QTest::newRow("empty") << QString();
    for (int length = 2; length <= 24; ++length)
        QTest::addRow("%d characters", length) << sample(length, u'A');
}

void TestRefbackendEncoder::lineAddressRoundTrip()
{
    QFETCH(QString, address);
    const QString encoded = lineaddrencode(address);
    QCOMPARE(lineaddrdecode(encoded), address);
    QVERIFY(!encoded.contains(u'='));
}

void TestRefbackendEncoder::credentialRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("typical") << u"Dial-13pw"_s;
    QTest::newRow("one character") << u"x"_s;
    QTest::newRow("empty") << QString();
    QTest::newRow("latin-1 bytes") << u"p\u00e4ss\u00ff"_s;
    for (int length = 2; length <= 20; ++length)
        QTest::addRow("%d characters", length) << sample(length, u'!');
}

void TestRefbackendEncoder::credentialRoundTrip()
{
    QFETCH(QString, password);
    QCOMPARE(credentialdecode(credentialencode(password)), password);
    // The dropped prefix may be anything.
    const QString filler(build::credentialPrefixLength, QChar(0xe9));
    QCOMPARE(credentialdecode(credentialencode(password, filler)), password);
    QCOMPARE(base64decode(base64decode(credentialuserencode(password))), password);
}

void TestRefbackendEncoder::ipCheckReplyForms()
{
    Line line;
    line.kind = u"2"_s;

    line.form = CredentialForm::Issued;
    line.dialuser = u"nvdial13"_s;
    line.dialpass = u"Dial-13pw"_s;
    IpCheckCredentials c = interpretIpCheckCredentials(ipCheckReply(line, u"demo"_s).value(), u"demo123"_s);
    QCOMPARE(c.user, u"nvdial13"_s);
    QCOMPARE(c.password, u"Dial-13pw"_s);
    QVERIFY(!c.ownpassword);

    line.form = CredentialForm::Second;
    line.dialpass.clear();
    c = interpretIpCheckCredentials(ipCheckReply(line, u"demo"_s).value(), u"demo123"_s);
    QCOMPARE(c.user, u"nvdial13"_s);
    QCOMPARE(c.password, u"demo123"_s);
    QVERIFY(c.ownpassword);

    line.dialuser.clear(); // the login user
    c = interpretIpCheckCredentials(ipCheckReply(line, u"demo"_s).value(), u"demo123"_s);
    QCOMPARE(c.user, u"demo"_s);
    QVERIFY(c.ownpassword);

    line.form = CredentialForm::Own;
    const QString own
        = QString::fromLatin1(build::ownCredentialsCode.data(), qsizetype(build::ownCredentialsCode.size()));
    QCOMPARE(ipCheckReply(line, u"demo"_s).value(), own);
}

void TestRefbackendEncoder::unencodableNameGivesNoReply()
{
    // The codec carries bytes; a login name outside Latin-1 cannot come back
    // as itself, so the backend answers nothing rather than a wrong name.
    Line line;
    line.kind = u"8"_s;
    line.form = CredentialForm::Second;
    QVERIFY(!ipCheckReply(line, u"用户"_s).has_value());
}

QTEST_GUILESS_MAIN(TestRefbackendEncoder)
#include "tst_refbackend_encoder.moc"
