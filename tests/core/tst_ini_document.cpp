// SPDX-License-Identifier: MIT
#include "ini_document.h"

#include <QRandomGenerator>
#include <QTest>

using nivora::IniDocument;
using namespace Qt::StringLiterals;

// Parses small texts and reads them back through the document's own lookups, comparing what comes
// out with what went in. Exact cases are flattened into one string per row, while larger and
// random texts are checked by looking up each key or by rules that must hold for whatever was
// parsed. Throughout, names match without regard to case, yet are listed in document order with
// the spelling first seen.
class TestIniDocument : public QObject
{
    Q_OBJECT
private slots:
    void reading_data();
    void reading();
    void orderAndCase();
    void manyKeys();
    void survivesArbitraryInput();
};

// Each row: document text, then the expected listing "section:key=value|..."
void TestIniDocument::reading_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("listing");

    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("before first section ignored") << u"a=1\n[s]\nb=2"_s << u"s:b=2"_s;
    // A comment may be indented, and the spaces around both key and value are dropped.
    QTest::newRow("comments and blanks") << u"; top\n\n[s]\n ; c=3\n\n b = 2 \n"_s << u"s:b=2"_s;
    QTest::newRow("first equals splits") << u"[s]\nk = a=b=c"_s << u"s:k=a=b=c"_s;
    QTest::newRow("line without equals skipped") << u"[s]\njunk\nk=v"_s << u"s:k=v"_s;
    QTest::newRow("empty value kept") << u"[s]\nk=\nj=1"_s << u"s:k=|s:j=1"_s;
    QTest::newRow("section name trimmed") << u"[  East  ]\nk=v"_s << u"East:k=v"_s;
    // Without its closing bracket "[t" opens no section, and having no equals sign it is skipped,
    // so k still lands in s.
    QTest::newRow("unclosed bracket is a plain line") << u"[s]\n[t\nk=v"_s << u"s:k=v"_s;
    QTest::newRow("CRLF and CR line ends") << u"[s]\r\nk=v\r\rj=w\r\n"_s << u"s:k=v|s:j=w"_s;
    // [S] reopens [s], so c is listed with a under the first spelling and ahead of t, though it
    // comes after b in the text.
    QTest::newRow("repeated section continues") << u"[s]\na=1\n[t]\nb=2\n[S]\nc=3"_s << u"s:a=1|s:c=3|t:b=2"_s;
    QTest::newRow("repeated key keeps first") << u"[s]\nk=1\nK=2"_s << u"s:k=1"_s;
    QTest::newRow("empty section") << u"[s]\n[t]\nk=v"_s << u"t:k=v"_s;
    QTest::newRow("chinese") << u"[电信]\n上海一线=abc,99%,1,2"_s << u"电信:上海一线=abc,99%,1,2"_s;
    QTest::newRow("empty key") << u"[s]\n=v"_s << u"s:=v"_s;
}

void TestIniDocument::reading()
{
    QFETCH(QString, text);
    QFETCH(QString, listing);
    const IniDocument doc = IniDocument::parse(text);
    QStringList got;
    // Joined in the order returned, so a row also fails when sections or keys come back in another
    // order.
    for (const QString &section : doc.sections())
        for (const QString &key : doc.keys(section))
            got << section + u':' + key + u'=' + doc.value(section, key);
    QCOMPARE(got.join(u'|'), listing);
}

void TestIniDocument::orderAndCase()
{
    const IniDocument doc = IniDocument::parse(u"[Zeta]\nz=1\na=2\n[alpha]\nm=3\n"_s);
    QCOMPARE(doc.sections(), QStringList({u"Zeta"_s, u"alpha"_s}));
    QCOMPARE(doc.keys(u"zeta"), QStringList({u"z"_s, u"a"_s}));
    QCOMPARE(doc.value(u"ZETA", u"A"), u"2"_s);
    QVERIFY(doc.hasSection(u"ALPHA"));
    QVERIFY(!doc.hasSection(u"beta"));
    QVERIFY(doc.keys(u"beta").isEmpty());
    // The fallback is returned both when the section is missing and, in the next check, when only
    // the key is.
    QCOMPARE(doc.value(u"beta", u"x", u"fallback"_s), u"fallback"_s);
    QCOMPARE(doc.value(u"alpha", u"x", u"fallback"_s), u"fallback"_s);
    QVERIFY(IniDocument().isEmpty());
}

// Sections of thousands of keys (a line list's areas): every key found in
// any case, document order kept, the first of two keys differing only in
// case kept, and a section continued later still finds its first keys.
void TestIniDocument::manyKeys()
{
    QString text = u"[Big]\n"_s;
    constexpr int Keys = 5000;
    for (int i = 0; i < Keys; ++i)
        text += u"线路Key%1 = v%1\n"_s.arg(i);
    text += u"[other]\nx=1\n[BIG]\n"_s;
    // Every seventh key comes again in another case with another value. Key 7 returns as KEY7 =
    // again7, yet must still read v7 below.
    for (int i = 0; i < Keys; i += 7)
        text += u"线路KEY%1 = again%1\n"_s.arg(i);
    text += u"tail = last\n"_s;
    const IniDocument doc = IniDocument::parse(text);
    const QStringList keys = doc.keys(u"big");
    // The 5000 first keys plus tail: the repeats add no entries.
    QCOMPARE(keys.size(), Keys + 1);
    QCOMPARE(keys.first(), u"线路Key0"_s);
    QCOMPARE(keys[Keys - 1], u"线路Key%1"_s.arg(Keys - 1));
    QCOMPARE(keys.last(), u"tail"_s);
    for (int i = 0; i < Keys; ++i) {
        QCOMPARE(doc.value(u"BIG", u"线路key%1"_s.arg(i)), u"v%1"_s.arg(i));
        QCOMPARE(doc.value(u"big", u"线路KEY%1"_s.arg(i)), u"v%1"_s.arg(i));
    }
    QCOMPARE(doc.value(u"Big", u"TAIL"), u"last"_s);
    // One past the last number, so a key that was never written gives an empty string.
    QCOMPARE(doc.value(u"Big", u"线路Key%1"_s.arg(Keys)), QString());
    QCOMPARE(doc.value(u"other", u"X"), u"1"_s);
}

void TestIniDocument::survivesArbitraryInput()
{
    // The fixed seed repeats the same 2000 texts on each run, so a failure can be reproduced.
    QRandomGenerator rng(20261215);
    // Mostly characters the parser acts on, plus a lone surrogate, which is not valid UTF-16 by
    // itself.
    const char16_t alphabet[] = u"[]=;\r\n \tab\x00e4\xfffd\xd800";
    for (int round = 0; round < 2000; ++round) {
        QString text;
        const int length = rng.bounded(200);
        for (int i = 0; i < length; ++i) {
            // About one unit in four is any 16-bit value; the rest come from the alphabet, so
            // sections and keys do turn up. The size less one leaves out the literal's terminating
            // zero.
            text.append(rng.bounded(4) == 0 ? QChar(char16_t(rng.bounded(0x10000)))
                                            : QChar(alphabet[rng.bounded(int(std::size(alphabet) - 1))]));
        }
        const IniDocument doc = IniDocument::parse(text);
        for (const QString &section : doc.sections()) {
            QVERIFY(doc.hasSection(section));
            QVERIFY(!section.contains(u'\n') && !section.contains(u'\r'));
            for (const QString &key : doc.keys(section)) {
                // The first equals sign ends the key, so none can remain in it, whereas a value
                // may hold more of them.
                QVERIFY(!key.contains(u'=') && !key.contains(u'\n') && !key.contains(u'\r'));
                QVERIFY(!doc.value(section, key).contains(u'\n'));
            }
        }
    }
}

QTEST_GUILESS_MAIN(TestIniDocument)
#include "tst_ini_document.moc"
