// SPDX-License-Identifier: MIT
#include "codec.h"

#include <nivora/build_settings.h>

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// An encoder written from the stage definitions, independent of the decoder:
// the backend's side of the codec.
QString b64e(const QString &chars) { return QString::fromLatin1(chars.toLatin1().toBase64()); }

// Swaps the first two blocks of w characters and keeps the tail, so it undoes itself: "abcdefgh"
// with 3 gives "defabcgh", and a second pass restores it. With a partial block that fails, as
// "abcde" gives "deabc" and then "bcdea", so qFatal ends the run instead.
QString swap(const QString &t, int w)
{
    // Only invertible when both blocks are whole.
    if (t.size() < 2 * w)
        qFatal("encoder: %d characters cannot hold two blocks of %d", int(t.size()), w);
    return t.mid(w, w) + t.left(w) + t.mid(2 * w);
}

// Walks lineAddrWidths from the back, so the first width becomes the outermost layer. Decoding has
// to start with that width, and swap before it decodes base64.
QString encodeLineAddress(const QString &address)
{
    QString t = address;
    // The last width meets the shortest text: "h.io" is 8 characters after one base64 round, so
    // that width can be at most 4.
    for (auto it = build::lineAddrWidths.rbegin(); it != build::lineAddrWidths.rend(); ++it)
        t = swap(b64e(t), *it);
    return t;
}

// Builds the text from the inside out, and credentialdecode() has to undo the stages in the
// opposite order. The input must already hold one byte per character, as latin1Of() returns it.
QString encodeCredential(const QString &passwordChars)
{
    const auto &w = build::credentialWidths;
    // The passwords in these tests have at least 13 bytes, or 20 base64 characters, so w[3] can be
    // up to 10 before swap() aborts.
    QString t = swap(b64e(passwordChars), w[3]);
    t = swap(b64e(t), w[2]);
    // The filler goes in before the last two swap rounds, so it is encoded with the text and can
    // be cut off only after those rounds are undone.
    t = QString(build::credentialPrefixLength, u'z') + t;
    t = swap(b64e(t), w[1]);
    t = swap(b64e(t), w[0]);
    for (int i = 0; i < 4; ++i)
        t = b64e(t);
    return t;
}

// Gives one character per UTF-8 byte. Without it, toLatin1() in b64e() would lose characters
// outside Latin-1, such as the Chinese ones.
QString latin1Of(const QString &text) { return QString::fromLatin1(text.toUtf8()); }

} // namespace

class TestCodec : public QObject
{
    Q_OBJECT
private slots:
    void base64Vectors_data();
    void base64Vectors();
    void base64Oddities_data();
    void base64Oddities();
    void swapblocks_data();
    void swapblocks();
    void lineAddressRoundTrip_data();
    void lineAddressRoundTrip();
    void shortOrBrokenInputNeverFails();
    void credentialRoundTrip_data();
    void credentialRoundTrip();
    void ipCheckReply();
};

void TestCodec::base64Vectors_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded");
    // RFC 4648 section 10, with and without padding.
    const char *vectors[][2] = {{"", ""}, {"Zg==", "f"}, {"Zm8=", "fo"}, {"Zm9v", "foo"}, {"Zm9vYg==", "foob"},
                                {"Zm9vYmE=", "fooba"}, {"Zm9vYmFy", "foobar"}};
    for (const auto &v : vectors) {
        const QString enc = QString::fromLatin1(v[0]);
        QTest::newRow(v[0]) << enc << QString::fromLatin1(v[1]);
        QString bare = enc;
        while (bare.endsWith(u'='))
            bare.chop(1);
        // Texts without padding, such as "Zm9v", would only repeat the row above.
        if (bare != enc)
            QTest::addRow("%s unpadded", v[0]) << bare << QString::fromLatin1(v[1]);
    }
    // Covers the last two alphabet values, 62 and 63: the bits 111110 111111 111110 111111 regroup
    // into FB FF BF.
    QTest::newRow("+ and /") << u"+/+/"_s << QString::fromLatin1("\xfb\xff\xbf");
}

void TestCodec::base64Vectors()
{
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    QCOMPARE(base64decode(encoded), decoded);
}

void TestCodec::base64Oddities_data()
{
    QTest::addColumn<QString>("encoded");
    QTest::addColumn<QString>("decoded");
    // A lone fifth character carries only 6 bits, too few for a byte.
    QTest::newRow("remainder 1 drops the last character") << u"Zm9vY"_s << u"foo"_s;
    // Bytes are characters 0..255, never UTF-8: E4 B8 AD stays three characters.
    QTest::newRow("high bytes stay single characters") << u"5Lit"_s << QString::fromLatin1("\xe4\xb8\xad");
    QTest::newRow("outside the alphabet counts as zero") << u"**=*"_s << QString(3, QChar(0));
    // Two = are taken off the end, leaving "Zg=". Its last character counts as zero, and three
    // characters give two bytes: 66 and 00.
    QTest::newRow("only two = are ignored") << u"Zg==="_s << (u"f"_s + QChar(0));
    // Only the final = is dropped. "Z=g" has the values 25, 0 and 32, whose bits regroup into 64
    // 08.
    QTest::newRow("= inside counts as zero") << u"Z=g="_s << QString::fromLatin1("\x64\x08");
    QTest::newRow("non-latin characters") << u"中文字符"_s << QString(3, QChar(0));
}

void TestCodec::base64Oddities()
{
    QFETCH(QString, encoded);
    QFETCH(QString, decoded);
    QCOMPARE(base64decode(encoded), decoded);
}

void TestCodec::swapblocks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("swapped");
    QTest::newRow("whole blocks and a tail") << u"abcdefgh"_s << 3 << u"defabcgh"_s;
    QTest::newRow("exactly two blocks") << u"abcdef"_s << 3 << u"defabc"_s;
    QTest::newRow("partial second block") << u"abcde"_s << 3 << u"deabc"_s;
    QTest::newRow("shorter than one block") << u"ab"_s << 3 << u"ab"_s;
    QTest::newRow("empty") << QString() << 3 << QString();
}

void TestCodec::swapblocks()
{
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, swapped);
    // The qualifier is needed because the test slot of the same name hides the function inside the
    // class.
    QCOMPARE(nivora::swapblocks(text, width), swapped);
}

void TestCodec::lineAddressRoundTrip_data()
{
    QTest::addColumn<QString>("address");
    for (const char *a : {"127.0.0.1", "10.20.30.40", "203.0.113.254", "vpn1.example.net", "h.io"})
        QTest::newRow(a) << QString::fromLatin1(a);
}

void TestCodec::lineAddressRoundTrip()
{
    QFETCH(QString, address);
    const QString encoded = encodeLineAddress(address);
    // An empty width list would leave the address as it was, and the round trip would then prove
    // nothing.
    QVERIFY(encoded != address);
    QCOMPARE(lineaddrdecode(encoded), address);
}

void TestCodec::shortOrBrokenInputNeverFails()
{
    QCOMPARE(lineaddrdecode(QString()), QString());
    QCOMPARE(credentialdecode(QString()), QString());
    QCOMPARE(base64decode(QString()), QString());
    // Shorter than two blocks, garbage, and very long input all give some text.
    for (const QString &input : {u"Q"_s, u"QUI"_s, u"!!!!@@@@####"_s, u"中文中文中文"_s, QString(100000, u'A')}) {
        (void)lineaddrdecode(input);
        (void)credentialdecode(input);
    }
}

void TestCodec::credentialRoundTrip_data()
{
    QTest::addColumn<QString>("password");
    QTest::newRow("letters and digits") << u"Pa55word-Long"_s;
    QTest::newRow("symbols") << u"+/=&#%? \\\"'<>"_s;
    QTest::newRow("chinese as bytes") << u"密码密码密码"_s;
}

void TestCodec::credentialRoundTrip()
{
    QFETCH(QString, password);
    // The comparison is made on byte characters, since the decoder does not join UTF-8 again: the
    // six Chinese characters become 18.
    const QString chars = latin1Of(password);
    QCOMPARE(credentialdecode(encodeCredential(chars)), chars);
}

// Covers both reply forms. With the first separator, the reply carries user and password; with the
// second, only a user name follows it, and the login password passed in is returned with
// ownpassword set. The user name is base64 encoded twice in both.
void TestCodec::ipCheckReply()
{
    const QString sep1 = QString::fromLatin1(build::ipCheckSeparator1.data(), build::ipCheckSeparator1.size());
    const QString sep2 = QString::fromLatin1(build::ipCheckSeparator2.data(), build::ipCheckSeparator2.size());
    const QString user = u"dialer_0042"_s;
    const QString pass = u"Issued-Pass-01"_s;

    // Backend-issued user and password.
    IpCheckCredentials c = interpretIpCheckCredentials(b64e(b64e(user)) + sep1 + encodeCredential(pass), u"login"_s);
    QCOMPARE(c.user, user);
    QCOMPARE(c.password, pass);
    QVERIFY(!c.ownpassword);

    // Issued user name, the login password.
    c = interpretIpCheckCredentials(u"ok"_s + sep2 + b64e(b64e(user)), u"login"_s);
    QCOMPARE(c.user, user);
    QCOMPARE(c.password, u"login"_s);
    QVERIFY(c.ownpassword);

    // Starting with the second separator leaves no user name (a failure for the caller).
    c = interpretIpCheckCredentials(sep2 + b64e(b64e(user)), u"login"_s);
    QCOMPARE(c.user, QString());
    QVERIFY(c.ownpassword);

    // The first separator with nothing after it: read as the second form.
    c = interpretIpCheckCredentials(u"abc"_s + sep1, u"login"_s);
    QCOMPARE(c.user, QString());
    QCOMPARE(c.password, u"login"_s);

    // A reply with a trailing line break keeps it on the password field.
    c = interpretIpCheckCredentials(b64e(b64e(user)) + sep1 + encodeCredential(pass) + u"\n"_s, u"login"_s);
    // Only the user name is compared here, because the line break ends up in the password field.
    QCOMPARE(c.user, user);
}

QTEST_GUILESS_MAIN(TestCodec)
#include "tst_codec.moc"
