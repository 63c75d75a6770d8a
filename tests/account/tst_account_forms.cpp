// SPDX-License-Identifier: MIT
// The account forms' checks in their order, the fields they send, and the
// reply words.
#include "account_forms.h"
#include "hosts.h"
#include "language.h"
#include "session_state.h"

#include <QTest>

#include <functional>

using namespace nivora;
using namespace Qt::StringLiterals;

namespace {

// Checks the account forms without any window: table rows start from a valid form, spoil it
// through a small edit function, and compare the first problem reported, as message text and field
// to focus. The good* helpers supply the valid forms, focusName turns the focus into comparable
// text, and the `_data` functions feed the test functions of the same name. Further tests cover
// the fields sent, the reply words, the English texts and the address chosen. Expected texts are
// Chinese except in englishTexts, so the session singleton is reset before each run.
RegistrationForm goodRegistration()
{
    return {u"alice01"_s, u"secret1"_s, u"secret1"_s, QString(), QString(), QString(), u"12345"_s, QString()};
}

// The card number has 18 characters and the card password 12, so the rows with 17 and 11 are each
// just one short.
TopUpForm goodTopUp() { return {u"alice01"_s, u"pw"_s, QString(18, u'1'), QString(12, u'2')}; }

PasswordForm goodPassword() { return {u"alice01"_s, u"old"_s, u"newpass"_s, u"newpass"_s}; }

// Gives "-" both for no problem and for a problem that names no field. The message column tells
// the two apart: the "connected first" row expects a text with "-", a good form expects an empty
// text with "-".
QString focusName(const std::optional<FormProblem> &p)
{
    if (!p || !p->focus)
        return u"-"_s;
    switch (*p->focus) {
    case AccountField::UserID:
        return u"UserID"_s;
    case AccountField::Upassword:
        return u"Upassword"_s;
    case AccountField::Upassword1:
        return u"Upassword1"_s;
    case AccountField::Upassword2:
        return u"Upassword2"_s;
    case AccountField::CardId:
        return u"mycardid"_s;
    case AccountField::CardPassword:
        return u"mycardpass"_s;
    }
    // Reached only by a value outside the cases above. Its empty text matches no expected focus,
    // so such a value fails the row.
    return {};
}

} // namespace

using RegEdit = std::function<void(RegistrationForm &, bool &)>;
using TopEdit = std::function<void(TopUpForm &)>;
using PassEdit = std::function<void(PasswordForm &)>;
// The meta-type declarations let QTest store the edit functions in table columns and let QFETCH
// read them back by type.
Q_DECLARE_METATYPE(RegEdit)
Q_DECLARE_METATYPE(TopEdit)
Q_DECLARE_METATYPE(PassEdit)

class TestAccountForms : public QObject
{
    Q_OBJECT
private slots:
    // QTest calls this before every test function and every data row, so the language set by
    // englishTexts does not carry over into another run.
    void init() { SessionState::instance().resetForTests(); }

    void userNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("plain");
        QTest::newRow("letters and digits") << u"Alice99"_s << true;
        // Blanks at the ends are tolerated, while the blank inside "a b" further down is not.
        QTest::newRow("blanks around") << u"  bob "_s << true;
        QTest::newRow("a Chinese character") << u"张三"_s << false;
        QTest::newRow("a blank inside") << u"a b"_s << false;
        QTest::newRow("an underscore") << u"a_b"_s << false;
        // Only ASCII digits count. A Unicode-aware test such as QChar::isDigit would accept this
        // character.
        QTest::newRow("a full-width digit") << u"a１"_s << false;
        QTest::newRow("empty") << QString() << false;
    }

    void userNames()
    {
        QFETCH(QString, name);
        QFETCH(bool, plain);
        QCOMPARE(isPlainUserName(name), plain);
    }

    void registrationChecks_data()
    {
        QTest::addColumn<RegEdit>("edit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        // Two things are wrong here, the connection and the cleared user name. Expecting the
        // connection message proves that it is checked before the fields.
        QTest::newRow("connected first") << RegEdit([](RegistrationForm &f, bool &up) {
            up = true;
            f.user.clear();
        }) << u"请您断开连接后进行操作"_s << u"-"_s;
        QTest::newRow("user blank") << RegEdit([](RegistrationForm &f, bool &) { f.user = u"  "_s; })
                                    << u"用户名不能为空"_s << u"UserID"_s;
        QTest::newRow("user with underscore") << RegEdit([](RegistrationForm &f, bool &) { f.user = u"a_b"_s; })
                                              << u"用户名只能为字母和数字或两者的组合"_s << u"UserID"_s;
        // Both passwords change together, so they still match and the length alone is at fault.
        QTest::newRow("password of 5") << RegEdit([](RegistrationForm &f, bool &) { f.password = f.password2 = u"12345"_s; })
                                       << u"密码至少6位"_s << u"Upassword"_s;
        QTest::newRow("confirmation blank") << RegEdit([](RegistrationForm &f, bool &) { f.password2.clear(); })
                                            << u"确认密码不能为空"_s << u"Upassword2"_s;
        // The passwords are compared untrimmed: "secret1" against "secret1 " is a mismatch. The
        // focus goes to the first password, not to the confirmation.
        QTest::newRow("a trailing blank differs") << RegEdit([](RegistrationForm &f, bool &) { f.password2 += u' '; })
                                                  << u"输入的二次密码不一致"_s << u"Upassword"_s;
        // QQ is the only contact the good form fills in, so replacing it with a blank leaves none;
        // a lone blank counts as not filled in.
        QTest::newRow("no contact") << RegEdit([](RegistrationForm &f, bool &) { f.qq = u" "_s; })
                                    << u"联系信息至少要填写一项"_s << u"Upassword"_s;
        // The edit changes nothing, which shows that the starting form passes and that one contact
        // is enough.
        QTest::newRow("password of 6, only QQ") << RegEdit([](RegistrationForm &, bool &) {}) << QString() << u"-"_s;
    }

    void registrationChecks()
    {
        QFETCH(RegEdit, edit);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        RegistrationForm form = goodRegistration();
        bool connected = false;
        // The edit takes both arguments by reference and has to run before the check, since a row
        // may change the form, the connection state or both.
        edit(form, connected);
        const auto problem = checkRegistration(form, connected);
        QCOMPARE(problem ? problem->message : QString(), message);
        QCOMPARE(focusName(problem), focus);
    }

    void topUpChecks_data()
    {
        QTest::addColumn<TopEdit>("edit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("user blank") << TopEdit([](TopUpForm &f) { f.user.clear(); }) << u"用户名不能为空"_s
                                    << u"UserID"_s;
        QTest::newRow("user with a blank") << TopEdit([](TopUpForm &f) { f.user = u"a b"_s; })
                                           << u"用户名只能为字母和数字或两者的组合"_s << u"UserID"_s;
        QTest::newRow("password blank") << TopEdit([](TopUpForm &f) { f.password = u" "_s; }) << u"密码不能为空"_s
                                        << u"Upassword"_s;
        QTest::newRow("card blank") << TopEdit([](TopUpForm &f) { f.cardId.clear(); }) << u"充值卡号不能为空"_s
                                    << u"mycardid"_s;
        // A card number that is present but short gets the format message, where an empty one gets
        // its own message in the row before.
        QTest::newRow("card of 17") << TopEdit([](TopUpForm &f) { f.cardId = QString(17, u'x'); })
                                    << u"充值卡号格式不对"_s << u"mycardid"_s;
        QTest::newRow("card password blank") << TopEdit([](TopUpForm &f) { f.cardPassword.clear(); })
                                             << u"充值卡密码不能为空"_s << u"mycardpass"_s;
        QTest::newRow("card password of 11") << TopEdit([](TopUpForm &f) { f.cardPassword = QString(11, u'y'); })
                                             << u"充值卡密码格式不对"_s << u"mycardpass"_s;
        // Eight symbols and ten Chinese characters make 18, so the check counts characters, not
        // bytes, and does not ask for digits.
        QTest::newRow("18 characters of any kind") << TopEdit([](TopUpForm &f) { f.cardId = u"#$%^&*()卡卡卡卡卡卡卡卡卡卡"_s; })
                                                   << QString() << u"-"_s;
    }

    void topUpChecks()
    {
        QFETCH(TopEdit, edit);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        TopUpForm form = goodTopUp();
        edit(form);
        // No problem is compared as an empty message, so a row with an empty text demands that the
        // check returns nothing.
        const auto problem = checkTopUp(form);
        QCOMPARE(problem ? problem->message : QString(), message);
        QCOMPARE(focusName(problem), focus);
    }

    void passwordChecks_data()
    {
        QTest::addColumn<PassEdit>("edit");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("focus");
        QTest::newRow("user Chinese") << PassEdit([](PasswordForm &f) { f.user = u"张三"_s; })
                                      << u"用户名只能为字母和数字或两者的组合"_s << u"UserID"_s;
        // In this form Upassword is the old password and Upassword1 the new one, unlike
        // registration, where Upassword is the password being chosen.
        QTest::newRow("old blank") << PassEdit([](PasswordForm &f) { f.oldPassword.clear(); }) << u"旧密码不能为空"_s
                                   << u"Upassword"_s;
        QTest::newRow("new of 5") << PassEdit([](PasswordForm &f) { f.newPassword = f.newPassword2 = u"12345"_s; })
                                  << u"新密码至少6位"_s << u"Upassword1"_s;
        QTest::newRow("confirmation blank") << PassEdit([](PasswordForm &f) { f.newPassword2.clear(); })
                                            << u"确认密码不能为空"_s << u"Upassword2"_s;
        // Only the case of the last letter differs, so the comparison has to be case-sensitive.
        QTest::newRow("differ") << PassEdit([](PasswordForm &f) { f.newPassword2 = u"newpasS"_s; })
                                << u"输入的二次密码不一致"_s << u"Upassword1"_s;
        QTest::newRow("good") << PassEdit([](PasswordForm &) {}) << QString() << u"-"_s;
    }

    void passwordChecks()
    {
        QFETCH(PassEdit, edit);
        QFETCH(QString, message);
        QFETCH(QString, focus);
        PasswordForm form = goodPassword();
        edit(form);
        const auto problem = checkPassword(form);
        QCOMPARE(problem ? problem->message : QString(), message);
        QCOMPARE(focusName(problem), focus);
    }

    // Trimmed values in the tables' order, the host facts last.
    void fields()
    {
        RegistrationForm r = goodRegistration();
        r.user = u" alice01 "_s;
        const QList<FormField> sent = registrationFields(r, {u"S-1"_s, u"02-00-00-00-00-01"_s, u"pc"_s, u"Debian"_s});
        QStringList names;
        for (const FormField &f : sent)
            names << f.name;
        // The whole list is compared, so order matters and fields left empty, such as User_True,
        // must still be sent.
        QCOMPARE(names, (QStringList{u"UserID"_s, u"Upassword"_s, u"Upassword2"_s, u"User_True"_s, u"User_Mobile"_s,
                                     u"Email_Address"_s, u"User_QQ"_s, u"User_Address"_s, u"usersid"_s, u"usermac"_s,
                                     u"userpcname"_s, u"userosname"_s}));
        // The blanks put around the name above must be gone from the value sent.
        QCOMPARE(sent.first().value, u"alice01"_s);
        QCOMPARE(sent.last().value, u"Debian"_s);
        QCOMPARE(topUpFields(goodTopUp()).at(2).name, u"mycardid"_s);
        QCOMPARE(passwordFields(goodPassword()).at(2).name, u"Upassword1"_s);
    }

    void replies_data()
    {
        QTest::addColumn<int>("form"); // 0 registration, 1 top-up, 2 password
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("closes");
        // The same word means different things per form: "1" is closed registration here, but a
        // wrong name or password for top-up and password change.
        QTest::newRow("register 1") << 0 << u"1"_s << u"已经停止注册功能，请联系客服"_s << false;
        QTest::newRow("register 2") << 0 << u"2"_s << u"用户名已经存在，请重新输入用户名"_s << false;
        QTest::newRow("register ok") << 0 << u"ok"_s << u"注册成功"_s << true;
        // Replies are matched exactly. A trailing line break here, or capitals in the top-up "OK"
        // row, turns success into the general failure text, and the form stays open.
        QTest::newRow("register ok with a line break") << 0 << u"ok\n"_s << u"注册失败，请再试"_s << false;
        QTest::newRow("register empty") << 0 << QString() << u"注册失败，请再试"_s << false;
        QTest::newRow("top-up 1") << 1 << u"1"_s << u"用户名或密码不对，请核对后再试"_s << false;
        QTest::newRow("top-up 2") << 1 << u"2"_s << u"充值卡号或密码不对，请核对后再试"_s << false;
        QTest::newRow("top-up 3") << 1 << u"3"_s << u"此充值卡已过期，请核对后再试"_s << false;
        QTest::newRow("top-up ok") << 1 << u"ok"_s << u"充值成功"_s << true;
        QTest::newRow("top-up OK") << 1 << u"OK"_s << u"充值失败，请稍后再试"_s << false;
        QTest::newRow("password 1") << 2 << u"1"_s << u"用户名或密码不对，请核对后再试"_s << false;
        QTest::newRow("password ok") << 2 << u"ok"_s << u"修改成功"_s << true;
        QTest::newRow("password other") << 2 << u"2"_s << u"修改失败，请稍后再试"_s << false;
    }

    void replies()
    {
        QFETCH(int, form);
        QFETCH(QString, reply);
        QFETCH(QString, message);
        QFETCH(bool, closes);
        const AccountReply r = form == 0 ? registrationReply(reply) : form == 1 ? topUpReply(reply) : passwordReply(reply);
        QCOMPARE(r.message, message);
        QCOMPARE(r.closes, closes);
    }

    void englishTexts()
    {
        SessionState::instance().langindex = LangEnglish;
        QCOMPARE(registrationReply(u"ok"_s).message, u"Successfully registered"_s);
        // Card number and card password are both too short here; the number is checked first, so
        // its message is the one expected.
        QCOMPARE(checkTopUp({u"a"_s, u"b"_s, u"c"_s, u"d"_s})->message, u"Card number format is wrong"_s);
    }

    // Before any login the built-in account host; after it, the login's address.
    void addresses()
    {
        QCOMPARE(accountAddress(QString(), Endpoint::Register),
                 u"http://"_s + builtinHosts().account + u"/sysadmin/useradmin/user_self_new_savenv189.php"_s);
        // A non-empty login address comes back unchanged, with no endpoint path added.
        QCOMPARE(accountAddress(u"http://h:1/x"_s, Endpoint::Register), u"http://h:1/x"_s);
    }
};

// Runs on QCoreApplication, so no display is needed; the checks name a field to focus instead of
// touching a widget.
QTEST_GUILESS_MAIN(TestAccountForms)
#include "tst_account_forms.moc"
