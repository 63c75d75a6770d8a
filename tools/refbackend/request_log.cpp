// SPDX-License-Identifier: MIT
#include "request_log.h"

#include <QTime>
#include <QUrl>

namespace nivora::refbackend {

namespace {

// Turns a LogEntry into one line of text and writes it to the log stream. Formatting happens
// before the mutex is taken; the lock covers the write and the flush, so lines from several
// threads do not mix.
constexpr qsizetype MaxLoggedValue = 80;

QString encoded(const QString &text, const QByteArray &keep = {})
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, keep));
}

} // namespace

bool isSecretField(const QString &name)
{
    // Upassword, Upassword2 and mycardpass match by the part "pass"; the two digests must match as
    // whole names.
    return name.contains(u"pass", Qt::CaseInsensitive) || name.compare(u"checkcode", Qt::CaseInsensitive) == 0
        || name.compare(u"viewstr", Qt::CaseInsensitive) == 0;
}

QString formatLogLine(const LogEntry &e)
{
    QString line = QTime::currentTime().toString(QStringLiteral("HH:mm:ss.zzz")) + u' ' + e.peer + u' ' + e.method
        + u' ' + encoded(e.path, "/") + u" [" + e.endpoint + u']';
    for (const auto &[name, value] : e.params) {
        // The cut comes before encoding, so an escape such as %20 is not split. The mask skips
        // encoding, which would turn '*' into %2A.
        QString shown = isSecretField(name) ? QStringLiteral("***") : value;
        if (shown.size() > MaxLoggedValue)
            shown = shown.left(MaxLoggedValue) + u"...";
        line += u' ' + encoded(name) + u'=' + (isSecretField(name) ? shown : encoded(shown));
    }
    line += u" -> ";
    line += e.status < 0 ? QStringLiteral("-") : QString::number(e.status) + u' ' + QString::number(e.bytes) + u'B';
    if (!e.fault.isEmpty())
        line += u" (fault: " + e.fault + u')';
    return line;
}

void RequestLog::write(const LogEntry &entry) { writeLine(formatLogLine(entry)); }

void RequestLog::writeLine(const QString &line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(m_mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), m_out);
    std::fflush(m_out);
}

} // namespace nivora::refbackend
