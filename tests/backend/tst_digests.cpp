// SPDX-License-Identifier: MIT
#include "digests.h"
#include "session_state.h"

#include <nivora/build_settings.h>

#include <QRegularExpression>
#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks md5hex() against fixed digests first, because viewkeyForm() then uses it to work out an
// expected value. The last test follows one session through login, start-up and connect.
class TestDigests : public QObject
{
    Q_OBJECT
private slots:
    void rfc1321_data();
    void rfc1321();
    void viewkeyForm();
    void knownVectors();
};

void TestDigests::rfc1321_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digest");
    QTest::newRow("empty") << QString() << u"d41d8cd98f00b204e9800998ecf8427e"_s;
    QTest::newRow("a") << u"a"_s << u"0cc175b9c0f1b6a831c399e269772661"_s;
    QTest::newRow("abc") << u"abc"_s << u"900150983cd24fb0d6963f7d28e17f72"_s;
    QTest::newRow("message digest") << u"message digest"_s << u"f96b697d7cb7938d525a2f31aaf161d0"_s;
    QTest::newRow("alphabet") << u"abcdefghijklmnopqrstuvwxyz"_s << u"c3fcd3d76192e4007dfb496cca67e13b"_s;
    // These 62 bytes leave no room for MD5's end marker and length in the first 64-byte block, so
    // a second block is needed.
    QTest::newRow("alphanumeric") << u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"_s
                                  << u"d174ab98d277d9f5a5611c2c9f419d9f"_s;
    // Ten digits repeated eight times make 80 bytes, so the message itself runs past one 64-byte
    // block.
    QTest::newRow("digits") << QString(u"1234567890"_s).repeated(8) << u"57edf4a22be3c955ac49da2e2107b67a"_s;
    QTest::newRow("utf-8 of chinese") << u"玩家"_s << u"069a4b89ae4e24f7718e5df99e80b75d"_s;
}

void TestDigests::rfc1321()
{
    QFETCH(QString, text);
    QFETCH(QString, digest);
    QCOMPARE(md5hex(text), digest);
}

// Checks lengths, relations and trimming rather than fixed digests, so it also holds for build
// settings that make knownVectors() skip.
void TestDigests::viewkeyForm()
{
    static const QRegularExpression hex8(u"^[0-9a-f]{8}$"_s);
    static const QRegularExpression hex22(u"^[0-9a-f]{22}$"_s);
    static const QRegularExpression hex32(u"^[0-9a-f]{32}$"_s);
    const LoginDigests base = loginDigests(u"player", u"secret");
    QVERIFY(hex8.match(base.viewkey).hasMatch());
    QVERIFY(hex22.match(base.viewseed).hasMatch());
    QVERIFY(hex32.match(base.userhash).hasMatch() && hex32.match(base.passhash).hasMatch());
    // The seed is the last 22 of the 32 hex digits, from index 10 on. The digest is taken over the
    // hex text of workhash, not over its raw bytes.
    QCOMPARE(base.viewseed, md5hex(base.workhash).mid(10, 22));

    // The key has to depend on both inputs, so each one is changed alone.
    QVERIFY(loginDigests(u"player2", u"secret").viewkey != base.viewkey);
    QVERIFY(loginDigests(u"player", u"secret2").viewkey != base.viewkey);
    // The boxes are trimmed first.
    QCOMPARE(loginDigests(u"  player\t", u" secret ").viewkey, base.viewkey);
}

// Values worked out by hand from the formulas for the default build settings.
void TestDigests::knownVectors()
{
    if (build::userSalt != "qvzn" || build::passSalt != "hlwrk" || build::startSalt1 != "mbtqeso"
        || build::startSalt2 != "ykfdnua" || build::connectInfix != "407")
        QSKIP("vectors are for the default build settings");

    // A local state keeps the values apart from SessionState::instance(). The same object goes
    // through all three steps.
    SessionState state;
    applyLoginDigests(state, u"player", u"secret");
    QCOMPARE(state.userhash, u"f67425f36521853517542ee7a7f94442"_s);
    QCOMPARE(state.passhash, u"ebcdb072357899e00329bb6b822cdb34"_s);
    QCOMPARE(state.workhash, u"53e87109673f0ab58814a2760b82c49e"_s);
    QCOMPARE(state.viewseed, u"9f44d4794f93d6a5f65244"_s);
    QCOMPARE(state.viewkey, u"235a29f8"_s);
    // Start-up and connect get no user or password, only the state, so keep them after
    // applyLoginDigests() and in this order.
    applyStartupDigests(state);
    QCOMPARE(state.sessionhash1, u"136f79f022f2e902bd44a51fc75693bd"_s);
    QCOMPARE(state.sessionhash2, u"1b1249c01e6ac22dd4a63cacffb5651e"_s);
    applyConnectDigest(state);
    QCOMPARE(state.connecthash, u"e8364d85ba0d8b5a0923c83577a2e507"_s);
}

QTEST_GUILESS_MAIN(TestDigests)
#include "tst_digests.moc"
