// SPDX-License-Identifier: MIT
// What keeps secrets out of every log line, the client's and the helper's
// alike, and out of the texts a user copies for support: the secret values
// this process learnt at run time (the login password, the digests derived
// from it, a dial password) wherever they stand and however a request
// encoded them, and whatever looks like a secret by its name (password=...,
// a "token" in JSON, pppd's password option, a CHAP secrets line, the pass,
// pwd, key, token, digest or sign values of a URL's query).
//
//   addLogSecret(state.loginpass);          // as soon as the program has it
//   file.write(scrubLogText(line));          // before anything is written
//
// Over-scrubbing is the price: a harmless value that equals a secret, or a
// value named like one, is hidden as well.
#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <mutex>

namespace nivora {

inline constexpr QStringView ScrubbedMark = u"***";

// A set of secret values and the text without them. Thread-safe: log lines
// come from any thread.
class LogScrubber
{
public:
    // Adds `value` (and its percent-, form-, JSON- and pppd-encoded forms)
    // to the values hidden from now on. Blank values are ignored.
    void addSecret(QStringView value);
    // Tests: back to knowing no value.
    void forgetSecrets();
    // `text` with every known value and everything named like a secret
    // replaced by ***. Matching ignores case.
    QString scrub(QStringView text) const;

private:
    mutable std::mutex m_mutex;
    QStringList m_secrets; // longest first, so a value inside another goes with it
};

// The process's own scrubber, the one the log handler uses.
LogScrubber &logScrubber();
inline void addLogSecret(QStringView value) { logScrubber().addSecret(value); }
inline QString scrubLogText(QStringView text) { return logScrubber().scrub(text); }

// Only the patterns, without any known value.
QString scrubSecretPatterns(QStringView text);

} // namespace nivora
