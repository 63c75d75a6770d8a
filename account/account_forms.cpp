// SPDX-License-Identifier: MIT
#include "account_forms.h"

#include "hosts.h"
#include "language.h"
#include "log_scrubber.h"

#include <QCoreApplication>

using namespace Qt::StringLiterals;

namespace nivora {

namespace {

// Checks, packs and sends the three account forms, and turns the server's short reply words into
// messages. For each form, a check function gives the first problem or nothing, a fields function
// builds the list for the POST, and a reply function reads the answer. Nothing here remembers an
// earlier call, so the caller keeps the order: check, fields, accountAddress, submitAccountForm,
// reply function. The constant is the limit in milliseconds handed to formpostOnce.
constexpr int AccountReadTimeoutMs = 2000;

bool blank(const QString &text) { return text.trimmed().isEmpty(); }

FormProblem problem(QStringView english, QStringView simplified, std::optional<AccountField> focus)
{
    return {txt(english, simplified), focus};
}

// The user-name checks the three forms share.
std::optional<FormProblem> checkUserName(const QString &name)
{
    // Tested before the character check because isPlainUserName also rejects an empty name; in the
    // other order an empty field would get the letters-and-numbers message.
    if (blank(name))
        return problem(u"The user name cannot be empty", u"用户名不能为空", AccountField::UserID);
    if (!isPlainUserName(name))
        return problem(u"User name can only be letters and numbers or a combination of the two",
                       u"用户名只能为字母和数字或两者的组合", AccountField::UserID);
    return std::nullopt;
}

// Values are trimmed on their way out, passwords included: " abc123 " is sent as "abc123". The
// length checks below trim too, so they count the characters that are really sent.
FormField field(const char *name, const QString &value) { return {QString::fromLatin1(name), value.trimmed()}; }

// A field no log may show: its value is known to the log's scrubber from now on.
FormField secretField(const char *name, const QString &value)
{
    addLogSecret(value);
    addLogSecret(value.trimmed());
    return field(name, value);
}

} // namespace

bool isPlainUserName(const QString &name)
{
    const QString t = name.trimmed();
    if (t.isEmpty())
        return false;
    // Plain ASCII ranges, because QChar::isLetter would also let through letters such as é or 用.
    for (QChar c : t) {
        const char16_t u = c.unicode();
        if (!((u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')))
            return false;
    }
    return true;
}

std::optional<FormProblem> checkRegistration(const RegistrationForm &f, bool vpnconnected)
{
    // Comes first and names no field, since no edit to the form can cure it.
    if (vpnconnected)
        return problem(u"Please disconnect before you operate", u"请您断开连接后进行操作", std::nullopt);
    if (auto p = checkUserName(f.user))
        return p;
    // The trimmed length counts, so "12345 " is five characters and is refused. An empty password
    // fails here too and needs no test of its own.
    if (f.password.trimmed().size() < 6)
        return problem(u"Need at least 6", u"密码至少6位", AccountField::Upassword);
    if (blank(f.password2))
        return problem(u"Confirm Password can not be empty", u"确认密码不能为空", AccountField::Upassword2);
    // As typed, blanks included.
    if (f.password != f.password2)
        return problem(u"The two input password do not match", u"输入的二次密码不一致", AccountField::Upassword);
    if (blank(f.trueName) && blank(f.mobile) && blank(f.email) && blank(f.qq) && blank(f.address))
        return problem(u"The above 4 at least need to fill in 1", u"联系信息至少要填写一项", AccountField::Upassword);
    return std::nullopt;
}

QList<FormField> registrationFields(const RegistrationForm &f, const HostFacts &host)
{
    return {field("UserID", f.user),        secretField("Upassword", f.password), secretField("Upassword2", f.password2),
            field("User_True", f.trueName), field("User_Mobile", f.mobile),    field("Email_Address", f.email),
            field("User_QQ", f.qq),         field("User_Address", f.address),  field("usersid", host.sid),
            field("usermac", host.mac),     field("userpcname", host.computerName), field("userosname", host.osName)};
}

// The comparisons are exact. An empty reply, another letter case or a trailing line break falls
// through to the general failure, and only "ok" lets the window close.
AccountReply registrationReply(const QString &reply)
{
    if (reply == u"1")
        return {txt(u"Has stopped registration function, please contact customer service", u"已经停止注册功能，请联系客服"),
                false};
    if (reply == u"2")
        return {txt(u"User name already exists, please re-enter a new name", u"用户名已经存在，请重新输入用户名"), false};
    if (reply == u"ok")
        return {txt(u"Successfully registered", u"注册成功"), true};
    return {txt(u"Registration failed, please try again", u"注册失败，请再试"), false};
}

std::optional<FormProblem> checkTopUp(const TopUpForm &f)
{
    if (auto p = checkUserName(f.user))
        return p;
    if (blank(f.password))
        return problem(u"Password can not be empty", u"密码不能为空", AccountField::Upassword);
    if (blank(f.cardId))
        return problem(u"Card number can not be empty", u"充值卡号不能为空", AccountField::CardId);
    // A minimum, not an exact length: 17 characters are refused, 18 or more pass.
    if (f.cardId.trimmed().size() < 18)
        return problem(u"Card number format is wrong", u"充值卡号格式不对", AccountField::CardId);
    if (blank(f.cardPassword))
        return problem(u"Card password can not be empty", u"充值卡密码不能为空", AccountField::CardPassword);
    if (f.cardPassword.trimmed().size() < 12)
        return problem(u"Card password format is wrong", u"充值卡密码格式不对", AccountField::CardPassword);
    return std::nullopt;
}

QList<FormField> topUpFields(const TopUpForm &f)
{
    return {field("UserID", f.user), secretField("Upassword", f.password), secretField("mycardid", f.cardId),
            secretField("mycardpass", f.cardPassword)};
}

// The same reply word means different things per form: "1" is a wrong name or password here, but
// closed registration in registrationReply. The reply functions therefore can't be swapped or
// merged into one table.
AccountReply topUpReply(const QString &reply)
{
    if (reply == u"1")
        return {txt(u"The user name or password is incorrect, please check and try again", u"用户名或密码不对，请核对后再试"),
                false};
    if (reply == u"2")
        return {txt(u"The card number or password is incorrect, please check and try again",
                    u"充值卡号或密码不对，请核对后再试"),
                false};
    if (reply == u"3")
        return {txt(u"This card has expired, please check and try again", u"此充值卡已过期，请核对后再试"), false};
    if (reply == u"ok")
        return {txt(u"Successfully recharged", u"充值成功"), true};
    return {txt(u"Recharge failed, please try again later", u"充值失败，请稍后再试"), false};
}

std::optional<FormProblem> checkPassword(const PasswordForm &f)
{
    if (auto p = checkUserName(f.user))
        return p;
    // The old password only has to be present. The minimum of six applies to the new one, so an
    // account with a shorter password can still be changed.
    if (blank(f.oldPassword))
        return problem(u"Password cannot be empty", u"旧密码不能为空", AccountField::Upassword);
    if (f.newPassword.trimmed().size() < 6)
        return problem(u"Need at least 6", u"新密码至少6位", AccountField::Upassword1);
    if (blank(f.newPassword2))
        return problem(u"Confirm Password can not be empty", u"确认密码不能为空", AccountField::Upassword2);
    // Compared as typed: "secret1" and "secret1 " differ here, although field() would send both as
    // "secret1".
    if (f.newPassword != f.newPassword2)
        return problem(u"The two input password do not match", u"输入的二次密码不一致", AccountField::Upassword1);
    return std::nullopt;
}

QList<FormField> passwordFields(const PasswordForm &f)
{
    return {field("UserID", f.user), secretField("Upassword", f.oldPassword),
            secretField("Upassword1", f.newPassword), secretField("Upassword2", f.newPassword2)};
}

AccountReply passwordReply(const QString &reply)
{
    if (reply == u"1")
        return {txt(u"The user name or password is incorrect, please check and try again", u"用户名或密码不对，请核对后再试"),
                false};
    if (reply == u"ok")
        return {txt(u"Successfully updated", u"修改成功"), true};
    return {txt(u"update failed, please try again later", u"修改失败，请稍后再试"), false};
}

QString accountAddress(const QString &fromLogin, Endpoint endpoint)
{
    if (!fromLogin.isEmpty())
        return fromLogin;
    return endpointUrl(builtinHosts().account, endpoint);
}

QString submitAccountForm(const QString &address, const QList<FormField> &fields)
{
    const PostResult result = formpostOnce(address, fields, AccountReadTimeoutMs);
    // Lets waiting events run before the reply is handed back, so slots can run inside this call.
    // A caller should not assume that its widgets and state are just as it left them.
    QCoreApplication::processEvents();
    // A failed request and an empty body look the same to the caller; the three reply functions
    // give their general failure message for either.
    return result.ok ? result.body : QString();
}

} // namespace nivora
