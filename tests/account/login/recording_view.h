// SPDX-License-Identifier: MIT
// A login window stand-in that writes down what the sequence asks of it, in
// order, one entry per call:
//   status:TEXT  hide  warn:TEXT@user  message:TEXT  focus:user  prompt
//   open:URL  vercheck  close
#pragma once

#include "login_view.h"

#include <QStringList>

#include <functional>

class RecordingView : public nivora::LoginView
{
public:
    QStringList calls;
    bool chooseDownload = false; // the answer to the update prompt
    std::function<void()> duringStatus; // runs inside every showStatus()

    void showStatus(const QString &text) override
    {
        calls << QStringLiteral("status:") + text;
        if (duringStatus)
            duringStatus();
    }
    void hideStatus() override { calls << QStringLiteral("hide"); }
    void warn(const QString &text, nivora::LoginField field) override
    {
        calls << QStringLiteral("warn:") + text + u'@' + name(field);
    }
    void message(const QString &text) override { calls << QStringLiteral("message:") + text; }
    void focus(nivora::LoginField field) override { calls << QStringLiteral("focus:") + name(field); }
    bool showUpdatePrompt() override
    {
        calls << QStringLiteral("prompt");
        return chooseDownload;
    }
    void openUrl(const QUrl &url) override { calls << QStringLiteral("open:") + url.toString(); }
    void startVersionCheck() override { calls << QStringLiteral("vercheck"); }
    void closeLogin() override { calls << QStringLiteral("close"); }

private:
    static QString name(nivora::LoginField field)
    {
        return field == nivora::LoginField::User ? QStringLiteral("user") : QStringLiteral("password");
    }
};
