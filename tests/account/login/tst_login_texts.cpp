// SPDX-License-Identifier: MIT
// Texts and addresses the login hands to the windows.
#include "main_labels.h"
#include "update_url.h"

#include "session_state.h"

#include <QTest>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestLoginTexts : public QObject
{
    Q_OBJECT
private slots:
    void mainLabels_data();
    void mainLabels();
    void downloadUrl_data();
    void downloadUrl();
};

void TestLoginTexts::mainLabels_data()
{
    QTest::addColumn<int>("langindex");
    QTest::addColumn<QString>("userlabel");
    QTest::addColumn<QString>("statuslabel");
    QTest::addColumn<QString>("localiplabel");

    // The user name and the backend's text hold Simplified characters that
    // must survive the Traditional case unchanged.
    QTest::newRow("simplified") << 1 << u"用户名：张三  帐户类型:正式"_s << u"未连接"_s << u"本地IP为：10.1.2.3"_s;
    QTest::newRow("english") << 2 << u"UserName：张三  帐户类型:正式"_s << u"Disconnected"_s << u"Local IP：10.1.2.3"_s;
    QTest::newRow("traditional") << 3 << u"用戶名：张三  帐户类型:正式"_s << u"未連接"_s << u"本地IP爲：10.1.2.3"_s;
    QTest::newRow("any other value is Simplified")
        << 0 << u"用户名：张三  帐户类型:正式"_s << u"未连接"_s << u"本地IP为：10.1.2.3"_s;
}

void TestLoginTexts::mainLabels()
{
    QFETCH(int, langindex);
    QFETCH(QString, userlabel);
    QFETCH(QString, statuslabel);
    QFETCH(QString, localiplabel);

    SessionState state;
    state.langindex = langindex;
    state.loginuser = u"张三"_s;
    state.accountinfo = u"帐户类型:正式"_s;
    state.localip = u"10.1.2.3"_s;
    const MainLabels labels = nivora::mainLabels(state);
    QCOMPARE(labels.userlabel, userlabel);
    QCOMPARE(labels.statuslabel, statuslabel);
    QCOMPARE(labels.localiplabel, localiplabel);
}

void TestLoginTexts::downloadUrl_data()
{
    QTest::addColumn<QString>("updateurl");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    QTest::newRow("http") << u"http://dl.example.com/nivora-19.0.tar.gz"_s
                          << u"http://dl.example.com/nivora-19.0.tar.gz"_s;
    QTest::newRow("https with port and query")
        << u"https://dl.example.com:8443/get?v=19.0"_s << u"https://dl.example.com:8443/get?v=19.0"_s;
    QTest::newRow("capital scheme") << u"HTTP://dl.example.com/x"_s << u"http://dl.example.com/x"_s;
    QTest::newRow("empty") << QString() << QString();
    QTest::newRow("local file") << u"file:///etc/passwd"_s << QString();
    QTest::newRow("no scheme") << u"dl.example.com/nivora.tar.gz"_s << QString();
    QTest::newRow("other scheme") << u"javascript:alert(1)"_s << QString();
    QTest::newRow("no host") << u"http:///x"_s << QString();
    QTest::newRow("ftp") << u"ftp://dl.example.com/x"_s << QString();
}

void TestLoginTexts::downloadUrl()
{
    QFETCH(QString, updateurl);
    QFETCH(QString, opened);
    const std::optional<QUrl> url = nivora::downloadUrl(updateurl);
    QCOMPARE(url.has_value(), !opened.isEmpty());
    if (url)
        QCOMPARE(url->toString(), opened);
}

QTEST_GUILESS_MAIN(TestLoginTexts)
#include "tst_login_texts.moc"
