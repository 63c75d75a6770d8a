// SPDX-License-Identifier: MIT
// Reads one HTTP/1.x reply as its bytes arrive, within fixed limits: the
// status line and the header lines together at most MaxHeaderBytes and
// MaxHeaderLines lines, the body at most MaxReplyBytes once unframed. A
// reply is refused the moment it passes a limit, whatever its framing says
// (a Content-Length over the cap, a chunk size past it, or bytes that keep
// coming), so nothing past the limits is ever held. Each byte is looked at
// once, however the reply is split into reads.
#pragma once

#include "http.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace nivora {

class HttpReplyReader
{
public:
    // Takes the next bytes of the reply. Bytes after a complete reply are
    // left alone; nothing is taken once the reply has failed.
    void feed(QByteArrayView bytes);
    // The connection has closed: completes a body that runs to the close;
    // any other reply still incomplete fails.
    void close();

    bool headComplete() const { return m_headDone; }
    bool complete() const { return m_state == State::Done; }
    bool failed() const { return m_state == State::Failed; }
    bool sawBytes() const { return m_sawBytes; }

    int status() const { return m_status; }
    const QByteArray &location() const { return m_location; }
    const QByteArray &body() const { return m_body; }
    // Why the reply failed.
    const QString &error() const { return m_error; }

private:
    enum class State { Head, ByLength, ToClose, ChunkSize, ChunkData, ChunkEnd, Trailer, Done, Failed };

    void fail(const QString &why);
    enum class Line { Partial, Whole, OverBudget };
    // Moves bytes up to and including the next LF from `bytes` to m_line,
    // counting them against `budget`.
    Line takeLine(QByteArrayView &bytes, qint64 &budget);
    void headLine(QByteArrayView line);
    void endOfField();
    void headDone();
    void chunkSizeLine(QByteArrayView line);
    void trailerLine(QByteArrayView line);
    bool appendBody(QByteArrayView bytes);

    State m_state = State::Head;
    bool m_sawBytes = false;
    bool m_statusRead = false;
    bool m_headDone = false;
    int m_status = 0;
    int m_lines = 0;
    qint64 m_headBudget = MaxHeaderBytes; // left for the status line, the header lines and any trailer
    qint64 m_lineBudget = 0;              // left for the current chunk-size line or chunk end
    qint64 m_length = -1; // -1: no Content-Length
    qint64 m_left = 0; // of the body by length, or of the current chunk
    QByteArray m_line;
    QByteArray m_fieldName;
    QByteArray m_fieldValue;
    QByteArray m_transferEncoding;
    QByteArray m_location;
    QByteArray m_body;
    QString m_error;
};

} // namespace nivora
