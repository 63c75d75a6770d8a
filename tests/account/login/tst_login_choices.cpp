// SPDX-License-Identifier: MIT
// Restoring the login window's choices from what the per-user store holds.
#include "login_choices.h"

#include "settings_store.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace nivora;
using namespace Qt::StringLiterals;

class TestLoginChoices : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void restore_data();
    void restore();
    void storeWritesOnlyWhatIsTicked();

private:
    void writeStore(const QByteArray &text) const;
    std::unique_ptr<QTemporaryDir> m_home;
};

void TestLoginChoices::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home->filePath(u"config"_s)));
    qputenv("XDG_DATA_HOME", QFile::encodeName(m_home->filePath(u"data"_s)));
}

void TestLoginChoices::writeStore(const QByteArray &text) const
{
    QVERIFY(QDir().mkpath(QFileInfo(userSettingsFile()).absolutePath()));
    QFile file(userSettingsFile());
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

void TestLoginChoices::restore_data()
{
    QTest::addColumn<QByteArray>("store"); // null: no store file at all
    QTest::addColumn<bool>("remember");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<bool>("selectLanguage");
    QTest::addColumn<int>("entry");
    QTest::addColumn<bool>("apply");

    QTest::newRow("first start") << QByteArray() << false << QString() << QString() << true << 0 << false;
    QTest::newRow("English") << QByteArray("[General]\nsavelang=1\n") << false << QString() << QString() << true << 1
                             << true;
    QTest::newRow("Simplified, applied") << QByteArray("[General]\nsavelang=0\n") << false << QString() << QString()
                                         << true << 0 << true;
    QTest::newRow("out of range") << QByteArray("[General]\nsavelang=7\n") << false << QString() << QString() << true
                                  << -1 << false;
    QTest::newRow("no entry was selected")
        << QByteArray("[General]\nsavelang=-1\n") << false << QString() << QString() << true << -1 << false;
    QTest::newRow("not a number") << QByteArray("[General]\nsavelang=abc\n") << false << QString() << QString() << false
                                  << 0 << false;
    QTest::newRow("remembered, legacy plain password")
        << QByteArray("[General]\nsavepassword=1\nusername=demo\npassword=old-plain\nsavelang=2\n") << true << u"demo"_s
        << u"old-plain"_s << true << 2 << true;
    QTest::newRow("not remembered: user and password stay hidden")
        << QByteArray("[General]\nsavepassword=0\nusername=demo\npassword=secret\n") << false << QString() << QString()
        << true << 0 << false;
    QTest::newRow("unreadable flag abandons the rest")
        << QByteArray("[General]\nsavepassword=yes\nusername=demo\nsavelang=1\n") << false << QString() << QString()
        << false << 0 << false;
}

void TestLoginChoices::restore()
{
    QFETCH(QByteArray, store);
    QFETCH(bool, remember);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(bool, selectLanguage);
    QFETCH(int, entry);
    QFETCH(bool, apply);
    if (!store.isNull())
        writeStore(store);

    const RestoredLoginChoices r = restoreLoginChoices();
    QCOMPARE(r.rememberPassword, remember);
    QCOMPARE(r.user, user);
    QCOMPARE(r.password, password);
    QCOMPARE(r.selectLanguage, selectLanguage);
    if (selectLanguage)
        QCOMPARE(r.languageEntry, entry);
    QCOMPARE(r.applyLanguage, apply);
    QVERIFY(QFile::exists(userSettingsFile())); // the key is created when missing
}

void TestLoginChoices::storeWritesOnlyWhatIsTicked()
{
    writeStore("[General]\nusername=earlier\npassword=earlier-secret\n");
    LoginBoxes boxes;
    boxes.user = u"someone"_s;
    boxes.password = u"pw"_s;
    boxes.rememberPassword = false;
    boxes.autoRedial = true;
    boxes.languageEntry = -1;
    storeLoginChoices(boxes);

    const UserSettings store;
    QVERIFY(!store.readBool(UserValue::savepassword));
    QVERIFY(store.exists(UserValue::savepassword));
    QVERIFY(store.readBool(UserValue::saveautodial));
    QCOMPARE(store.readText(UserValue::savelang), u"-1"_s);
    QCOMPARE(store.readText(UserValue::username), u"earlier"_s);
    QCOMPARE(store.readText(UserValue::password), u"earlier-secret"_s);
}

QTEST_GUILESS_MAIN(TestLoginChoices)
#include "tst_login_choices.moc"
