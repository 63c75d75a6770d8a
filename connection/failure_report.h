// SPDX-License-Identifier: MIT
// A connect that failed, in its parts: what the status line says, why (in
// the interface language, when the client itself knows), what to check on
// this computer, and the helper's or pppd's own words as they came. The
// window shows the translated parts as they are and the words apart; they
// are never put into a translated sentence.
#pragma once

#include <QString>
#include <QtGlobal>

namespace nivora {

struct FailureReport
{
    QString status;  // the status line's text
    QString reason;  // why, translated (the server's silence); empty when the words below tell it
    QString advice;  // what to check on this computer
    QString details; // the helper's or pppd's words, untranslated; empty when it said nothing

    bool operator==(const FailureReport &) const = default;
};

// A failure as scripts are told of it (the control interface): its number
// in this run (1 for the first), the dial error number when the dial ended
// with one (0 otherwise), what the notice says in the interface language
// and in English, and the helper's or pppd's own words.
struct FailureNote
{
    quint32 serial = 0;
    int code = 0;
    QString text;
    QString english;
    QString details;

    bool operator==(const FailureNote &) const = default;
};

// A connect's failure with the connection-failure advice.
FailureReport connectFailure(const QString &status, const QString &reason, const QString &details);

// The whole report as one text (the status line's tool tip): the status,
// the advice, then the reason and the words, each on a line of its own.
QString failureSummary(const FailureReport &report);

// What a notice of the failure says: the status and the translated reason.
QString failureNoticeText(const FailureReport &report);

} // namespace nivora
