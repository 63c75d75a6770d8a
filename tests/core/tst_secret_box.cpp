// SPDX-License-Identifier: MIT
#include "secret_box.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace nivora;
using namespace Qt::StringLiterals;

// Checks the sealing of passwords with a key file, a machine id file and a user id. Before each
// test init sets up a new temporary directory, so no key carries over between tests. box() builds
// a new SecretBox at each call, so a value that unseals in a later call depends on the files and
// not on one object's memory. A value that cannot be unsealed reads as an empty string.
class TestSecretBox : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void roundTrip_data();
    void roundTrip();
    void keyFileIsPrivate();
    void legacyPlainValue();
    void tamperedValueReadsEmpty_data();
    void tamperedValueReadsEmpty();
    void boundToMachineAndUser();
    void refusedKeyFile_data();
    void refusedKeyFile();

private:
    SecretBox box(uid_t uid = getuid()) const { return SecretBox(keyFile(), machineIdFile(), uid); }
    // init does not create the folders in this path; protect has to make them along with the key.
    QString keyFile() const { return m_dir->filePath(u"data/razuvudivir/password.key"_s); }
    QString machineIdFile() const { return m_dir->filePath(u"machine-id"_s); }
    // By default a failed QVERIFY returns only from this helper, so the calling test records the
    // failure but carries on.
    void writeMachineId(const QByteArray &id) const
    {
        QFile f(machineIdFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(id + '\n');
    }
    std::unique_ptr<QTemporaryDir> m_dir;
};

void TestSecretBox::init()
{
    // Assigning the new directory destroys the previous QTemporaryDir, which removes the last
    // test's files.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    writeMachineId("0123456789abcdef0123456789abcdef");
}

void TestSecretBox::roundTrip_data()
{
    QTest::addColumn<QString>("plain");
    QTest::newRow("ascii") << u"s3cret pass"_s;
    QTest::newRow("chinese") << u"密码123"_s;
    QTest::newRow("blanks kept as typed") << u"  p  "_s;
    // Plain text that starts like a sealed value must still be sealed, not passed through as if
    // already done.
    QTest::newRow("looks like a marker") << u"nvgcm1:"_s;
}

void TestSecretBox::roundTrip()
{
    QFETCH(QString, plain);
    const QString sealed = box().protect(plain);
    QVERIFY(SecretBox::isSealed(sealed));
    // mid(7) drops the marker "nvgcm1:", which would otherwise match the last row's own text. The
    // two rows of 5 characters skip this check.
    if (plain.size() >= 6)
        QVERIFY(!sealed.mid(7).contains(plain));
    QCOMPARE(box().unprotect(sealed), plain);
    // A fresh nonce each time: the same password never seals the same way twice.
    QVERIFY(box().protect(plain) != sealed);
}

void TestSecretBox::keyFileIsPrivate()
{
    QVERIFY(!box().protect(u"x"_s).isEmpty());
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(keyFile()).constData(), &st), 0);
    // The mask drops the file type bits from st_mode and leaves the permissions to compare.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(st.st_size, off_t(32));
    // st is filled again here, now for the folder that holds the key.
    QCOMPARE(::stat(QFile::encodeName(QFileInfo(keyFile()).absolutePath()).constData(), &st), 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0700));
}

void TestSecretBox::legacyPlainValue()
{
    QCOMPARE(box().unprotect(u"oldpassword"_s), u"oldpassword"_s);
    QCOMPARE(box().unprotect(QString()), QString());
    // No key file is made just to read a plain value.
    QVERIFY(!QFile::exists(keyFile()));
}

void TestSecretBox::tamperedValueReadsEmpty_data()
{
    QTest::addColumn<int>("position");
    // Positions count from the start of the whole sealed string, so 8 is the second character
    // after the 7-character marker. A negative position counts back from the end.
    QTest::newRow("in the nonce") << 8;
    QTest::newRow("in the ciphertext") << 25;
    QTest::newRow("in the tag") << -3;
}

void TestSecretBox::tamperedValueReadsEmpty()
{
    QFETCH(int, position);
    QString sealed = box().protect(u"correct horse"_s);
    const qsizetype at = position >= 0 ? position : sealed.size() + position;
    // The replacement always differs from what was there: A becomes B and anything else becomes A.
    sealed[at] = sealed[at] == u'A' ? u'B' : u'A';
    QCOMPARE(box().unprotect(sealed), QString());
    QCOMPARE(box().unprotect(u"nvgcm1:not base64 at all!"_s), QString());
    QCOMPARE(box().unprotect(u"nvgcm1:"_s), QString());
}

void TestSecretBox::boundToMachineAndUser()
{
    const QString sealed = box().protect(u"pw"_s);
    writeMachineId("ffffffffffffffffffffffffffffffff");
    QCOMPARE(box().unprotect(sealed), QString());
    // With the first id back the same value opens again, so the failed read must have left the key
    // file usable.
    writeMachineId("0123456789abcdef0123456789abcdef");
    QCOMPARE(box().unprotect(sealed), u"pw"_s);
    // The key file belongs to the running user; any other uid is refused.
    QCOMPARE(box(getuid() + 1).unprotect(sealed), QString());
}

void TestSecretBox::refusedKeyFile_data()
{
    QTest::addColumn<QString>("fault");
    QTest::newRow("group readable") << u"mode"_s;
    QTest::newRow("wrong size") << u"size"_s;
    QTest::newRow("symbolic link") << u"symlink"_s;
}

void TestSecretBox::refusedKeyFile()
{
    QFETCH(QString, fault);
    // Sealing first creates a good key file, which the branches below then spoil one way each.
    const QString sealed = box().protect(u"pw"_s);
    const QByteArray path = QFile::encodeName(keyFile());
    if (fault == u"mode") {
        QCOMPARE(::chmod(path.constData(), 0640), 0);
    } else if (fault == u"size") {
        QFile f(keyFile());
        QVERIFY(f.open(QIODevice::Append));
        // One extra byte makes the key file 33 bytes long. f closes at the end of this block, so
        // the byte is on file before unprotect runs.
        f.write("x");
    } else {
        // Renaming keeps the key's mode and size, so the link leads to an otherwise acceptable
        // file and the refusal must come from the link itself.
        const QByteArray real = path + ".real";
        QCOMPARE(::rename(path.constData(), real.constData()), 0);
        QCOMPARE(::symlink(real.constData(), path.constData()), 0);
    }
    QCOMPARE(box().unprotect(sealed), QString());
    // Nothing is sealed under a refused key, and nothing plain comes back.
    QCOMPARE(box().protect(u"pw"_s), QString());
}

QTEST_GUILESS_MAIN(TestSecretBox)
#include "tst_secret_box.moc"
