// SPDX-License-Identifier: MIT
// The three account windows without their windows: the checks of each form
// in order (the message and the field that gets the focus), the fields sent,
// and the reply words turned into messages. Registration, top-up and the
// password change each send one POST, never repeated by itself.
#pragma once

#include "endpoints.h"
#include "http.h"

#include <QString>

#include <optional>

namespace nivora {

// The fields a check can send the keyboard focus to.
enum class AccountField { UserID, Upassword, Upassword1, Upassword2, CardId, CardPassword };

struct FormProblem
{
    QString message;
    std::optional<AccountField> focus; // none: the focus stays
};

// What a reply means: its message, and whether the window closes.
struct AccountReply
{
    QString message;
    bool closes = false;
};

struct RegistrationForm
{
    QString user, password, password2, trueName, mobile, email, qq, address;
};

// Facts about this computer that a registration sends.
struct HostFacts
{
    QString sid, mac, computerName, osName;
};

struct TopUpForm
{
    QString user, password, cardId, cardPassword;
};

struct PasswordForm
{
    QString user, oldPassword, newPassword, newPassword2;
};

// A user name of ASCII letters and digits only (trimmed, not empty).
bool isPlainUserName(const QString &name);

std::optional<FormProblem> checkRegistration(const RegistrationForm &form, bool vpnconnected);
QList<FormField> registrationFields(const RegistrationForm &form, const HostFacts &host);
AccountReply registrationReply(const QString &reply);

std::optional<FormProblem> checkTopUp(const TopUpForm &form);
QList<FormField> topUpFields(const TopUpForm &form);
AccountReply topUpReply(const QString &reply);

std::optional<FormProblem> checkPassword(const PasswordForm &form);
QList<FormField> passwordFields(const PasswordForm &form);
AccountReply passwordReply(const QString &reply);

// Where an account form goes: the address the login built, or, before any
// login, the built-in account host with the endpoint's path.
QString accountAddress(const QString &fromLogin, Endpoint endpoint);

// Sends the form once and gives the reply; a failed request reads as an
// empty reply.
QString submitAccountForm(const QString &address, const QList<FormField> &fields);

} // namespace nivora
