// SPDX-License-Identifier: MIT
#include "app_title.h"
#include "language.h"
#include "session_state.h"
#include "traditional.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks the choice of interface text by language number, the conversion from simplified to
// traditional characters and the reading of a stored language choice. Traditional text comes from
// converting the simplified text, so initTestCase first requires the character table; if that
// fails, Qt Test runs none of the tests. sessionLanguage changes the shared SessionState and
// leaves langindex at 1.
class TestLanguage : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void choosesByLangindex_data();
    void choosesByLangindex();
    void sessionLanguage();
    void traditionalPairs_data();
    void traditionalPairs();
    void programTextsKeepLength();
    void savedLanguage_data();
    void savedLanguage();
};

void TestLanguage::initTestCase() { QVERIFY2(traditionalAvailable(), "the shipped character table did not load"); }

void TestLanguage::choosesByLangindex_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("expected");
    QTest::newRow("simplified") << 1 << u"未连接"_s;
    QTest::newRow("english") << 2 << u"Disconnected"_s;
    QTest::newRow("traditional") << 3 << u"未連接"_s;
    // This row and the next hold the rule for numbers outside 1 to 3: they give simplified text,
    // not an empty string or English.
    QTest::newRow("zero behaves as simplified") << 0 << u"未连接"_s;
    QTest::newRow("seven behaves as simplified") << 7 << u"未连接"_s;
}

void TestLanguage::choosesByLangindex()
{
    QFETCH(int, langindex);
    QFETCH(QString, expected);
    // textFor receives no traditional text. For 3 it has to convert the simplified argument, so
    // 未连接 comes back as 未連接.
    QCOMPARE(textFor(langindex, u"Disconnected", u"未连接"), expected);
}

void TestLanguage::sessionLanguage()
{
    // This must be a reference to the shared object, since applicationTitle takes no argument and
    // picks its text from the langindex set here.
    auto &state = SessionState::instance();
    state.langindex = 2;
    QCOMPARE(applicationTitle(), u"Nivora Network Game Client v18.9"_s);
    state.langindex = 3;
    QCOMPARE(applicationTitle(), u"Nivora網遊加速器(商業正式版) v18.9"_s);
    state.langindex = 1;
    QCOMPARE(applicationTitle(), u"Nivora网游加速器(商业正式版) v18.9"_s);
}

void TestLanguage::traditionalPairs_data()
{
    QTest::addColumn<QString>("simplified");
    QTest::addColumn<QString>("traditional");
    QTest::newRow("remaining days") << u"剩余天数"_s << u"剩餘天數"_s;
    // sessionLanguage expects this same traditional title for langindex 3, so a change to the
    // title has to be made in both places.
    QTest::newRow("title") << u"Nivora网游加速器(商业正式版) v18.9"_s << u"Nivora網遊加速器(商業正式版) v18.9"_s;
    QTest::newRow("language entry") << u"繁体中文"_s << u"繁體中文"_s;
    // Characters that are already traditional pass through, so converting this text a second time
    // changes nothing.
    QTest::newRow("already traditional") << u"剩餘天數"_s << u"剩餘天數"_s;
    QTest::newRow("latin untouched") << u"Mode: auto 128bit"_s << u"Mode: auto 128bit"_s;
    QTest::newRow("empty") << QString() << QString();
    // Character for character: no phrase rewriting, so 头发 keeps 发 -> 發.
    QTest::newRow("no phrase conversion") << u"头发"_s << u"頭發"_s;
}

void TestLanguage::traditionalPairs()
{
    QFETCH(QString, simplified);
    QFETCH(QString, traditional);
    QCOMPARE(toTraditional(simplified), traditional);
}

void TestLanguage::programTextsKeepLength()
{
    const QStringList texts = {
        u"Nivora网游加速器(商业正式版) v18.9"_s,
        u"欢迎使用Nivora网游加速器(商业正式版) v18.9"_s,
        u"请稍候，正在向主节点获取连接信息......"_s,
        u"服务器繁忙或此时网络质量差，请重新尝试连接或稍后再试"_s,
        u"此帐户已过期，请及时充值后才能使用此功能"_s,
        u"此帐户免费测试时间已经用完，请注册正式帐户"_s,
        u"已经新版本，旧版本可能无法使用，建议您下载最新版本"_s,
        u"无法更新服务器列表，请稍后再试"_s,
        u"用户名或密码错误"_s,
        u"账号不能为空"_s,
        u"密码必须输入"_s,
        u"连接方式: 自动"_s,
        u"线路名称"_s, u"延时(ms)"_s, u"在线率"_s, u"模式二"_s, u"支持"_s, u"不支持"_s,
        u"启动加速"_s, u"停止加速"_s, u"批量测速"_s, u"单个测速"_s, u"复制线路名称"_s,
        u"用户管理"_s, u"注册用户"_s, u"充值续费"_s, u"修改密码"_s, u"使用帮助"_s, u"常见问题"_s,
        u"用户须知"_s, u"新闻公告"_s, u"刷新线路"_s, u"高级设置"_s, u"显示主界面"_s, u"退出"_s,
        u"请先关闭测速"_s, u"记住密码"_s, u"语  言:"_s, u"密  码:"_s, u"游戏区服:"_s,
    };
    for (const QString &text : texts) {
        const QString converted = toTraditional(text);
        // The size check has to come before the loop, which uses positions in text to index
        // converted. On failure QVERIFY2 leaves the test, so the loop does not run past a shorter
        // result.
        QVERIFY2(converted.size() == text.size(), qPrintable(text + u" -> "_s + converted));
        // ASCII such as "v18.9" or "(ms)" must stay at the same index. The Chinese characters are
        // not compared here; traditionalPairs checks samples of those.
        for (qsizetype i = 0; i < text.size(); ++i)
            if (text[i].unicode() < 0x80)
                QCOMPARE(converted[i], text[i]);
    }
}

void TestLanguage::savedLanguage_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("entry");
    // A null string stands for a setting that was not stored. Each kind other than Entry comes
    // with entry -1.
    QTest::newRow("absent") << QString() << int(SavedLanguage::Absent) << -1;
    QTest::newRow("simplified") << u"0"_s << int(SavedLanguage::Entry) << 0;
    QTest::newRow("english") << u"1"_s << int(SavedLanguage::Entry) << 1;
    QTest::newRow("traditional") << u"2"_s << int(SavedLanguage::Entry) << 2;
    QTest::newRow("seven") << u"7"_s << int(SavedLanguage::OutOfRange) << -1;
    // "-1" is a valid number, so it counts as OutOfRange and not as NotANumber. The entry is -1 in
    // both cases, so only kind tells them apart.
    QTest::newRow("negative") << u"-1"_s << int(SavedLanguage::OutOfRange) << -1;
    QTest::newRow("not a number") << u"en"_s << int(SavedLanguage::NotANumber) << -1;
}

void TestLanguage::savedLanguage()
{
    QFETCH(QString, stored);
    QFETCH(int, kind);
    QFETCH(int, entry);
    const SavedLanguage saved = parseSavedLanguage(stored);
    QCOMPARE(int(saved.kind), kind);
    QCOMPARE(saved.entry, entry);
    // Entries count from 0 and langindex from 1: stored "2" is entry 2 and gives langindex 3,
    // traditional. The other kinds have no entry to convert.
    if (saved.kind == SavedLanguage::Entry)
        QCOMPARE(langIndexForEntry(saved.entry), saved.entry + 1);
}

QTEST_GUILESS_MAIN(TestLanguage)
#include "tst_language.moc"
