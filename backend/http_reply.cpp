// SPDX-License-Identifier: MIT
#include "http_reply.h"

#include <QList>

#include <algorithm>
#include <utility>

namespace nivora {

namespace {

// A chunk-size line: up to 15 hex digits and any chunk extensions.
constexpr qint64 MaxChunkLineBytes = 1024;

// A body past this size gets room for the whole cap at once.
constexpr qsizetype LargeBodyBytes = 1024 * 1024;

QByteArrayView withoutEol(QByteArrayView line)
{
    if (line.endsWith('\n'))
        line.chop(1);
    if (line.endsWith('\r'))
        line.chop(1);
    return line;
}

bool isHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool isDigits(QByteArrayView text)
{
    if (text.isEmpty())
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    return true;
}

QString tooLarge() { return QStringLiteral("reply larger than %1 bytes").arg(MaxReplyBytes); }

QString malformed(const char *what) { return QStringLiteral("malformed reply (%1)").arg(QLatin1StringView(what)); }

} // namespace

void HttpReplyReader::fail(const QString &why)
{
    m_state = State::Failed;
    m_error = why;
    m_body.clear();
    m_line.clear();
}

HttpReplyReader::Line HttpReplyReader::takeLine(QByteArrayView &bytes, qint64 &budget)
{
    const qsizetype lf = bytes.indexOf('\n');
    const qsizetype take = lf < 0 ? bytes.size() : lf + 1;
    if (take > budget)
        return Line::OverBudget;
    budget -= take;
    m_line.append(bytes.first(take));
    bytes = bytes.sliced(take);
    return lf < 0 ? Line::Partial : Line::Whole;
}

bool HttpReplyReader::appendBody(QByteArrayView bytes)
{
    if (m_body.size() + bytes.size() > MaxReplyBytes) {
        fail(tooLarge());
        return false;
    }
    // Growing piece by piece, a large body would be copied each time it
    // outgrows its room, and old and new copies would both be resident for
    // a while. The cap's room is taken once instead: pages never written
    // cost no memory.
    if (m_body.size() + bytes.size() > m_body.capacity() && m_body.size() >= LargeBodyBytes)
        m_body.reserve(MaxReplyBytes);
    m_body.append(bytes);
    return true;
}

void HttpReplyReader::feed(QByteArrayView bytes)
{
    if (!bytes.isEmpty())
        m_sawBytes = true;
    while (!bytes.isEmpty()) {
        switch (m_state) {
        case State::Head:
        case State::Trailer:
        case State::ChunkSize:
        case State::ChunkEnd: {
            const bool head = m_state == State::Head || m_state == State::Trailer;
            const Line line = takeLine(bytes, head ? m_headBudget : m_lineBudget);
            if (line == Line::OverBudget) {
                if (head)
                    fail(QStringLiteral("reply headers larger than %1 bytes").arg(MaxHeaderBytes));
                else
                    fail(malformed(m_state == State::ChunkSize ? "chunk size" : "chunk end"));
                return;
            }
            if (line == Line::Partial)
                return;
            const QByteArray whole = std::exchange(m_line, {});
            const QByteArrayView text = withoutEol(whole);
            if (m_state == State::Head)
                headLine(text);
            else if (m_state == State::Trailer)
                trailerLine(text);
            else if (m_state == State::ChunkSize)
                chunkSizeLine(text);
            else if (!text.isEmpty())
                fail(malformed("chunk end"));
            else {
                m_state = State::ChunkSize;
                m_lineBudget = MaxChunkLineBytes;
            }
            break;
        }
        case State::ByLength:
        case State::ChunkData: {
            const qsizetype take = qsizetype(qMin<qint64>(m_left, bytes.size()));
            if (!appendBody(bytes.first(take)))
                return;
            bytes = bytes.sliced(take);
            m_left -= take;
            if (m_left == 0) {
                m_state = m_state == State::ByLength ? State::Done : State::ChunkEnd;
                m_lineBudget = 2;
            }
            break;
        }
        case State::ToClose:
            appendBody(bytes);
            return;
        case State::Done:
        case State::Failed:
            return;
        }
        if (m_state == State::Failed)
            return;
    }
}

void HttpReplyReader::close()
{
    if (m_state == State::ToClose)
        m_state = State::Done;
    else if (m_state != State::Done && m_state != State::Failed)
        fail(QStringLiteral("the connection closed mid-reply"));
}

void HttpReplyReader::headLine(QByteArrayView line)
{
    if (!m_statusRead) {
        // "HTTP/1.x NNN reason"
        const QList<QByteArray> parts = line.toByteArray().trimmed().split(' ');
        bool ok = false;
        m_status = parts.size() >= 2 && parts[0].startsWith("HTTP/1.") ? parts[1].toInt(&ok) : 0;
        if (!ok || m_status < 100 || m_status > 999)
            return fail(malformed("status line"));
        m_statusRead = true;
        return;
    }
    if (line.isEmpty()) {
        endOfField();
        if (m_state != State::Failed)
            headDone();
        return;
    }
    if (++m_lines > MaxHeaderLines)
        return fail(QStringLiteral("more than %1 reply header lines").arg(MaxHeaderLines));
    if (line.startsWith(' ') || line.startsWith('\t')) {
        // A folded line goes on with the field before it.
        if (m_fieldName.isEmpty())
            return fail(malformed("folded first header line"));
        m_fieldValue += ' ' + line.trimmed().toByteArray();
        return;
    }
    endOfField();
    const qsizetype colon = line.indexOf(':');
    if (colon <= 0)
        return; // not a field; nothing of ours depends on it
    m_fieldName = line.first(colon).trimmed().toByteArray().toLower();
    m_fieldValue = line.sliced(colon + 1).trimmed().toByteArray();
}

void HttpReplyReader::endOfField()
{
    if (m_fieldName.isEmpty())
        return;
    const QByteArray name = std::exchange(m_fieldName, {});
    const QByteArray value = std::exchange(m_fieldValue, {});
    if (name == "content-length") {
        // Repeats, in one field or in several, must agree.
        for (const QByteArray &item : value.split(',')) {
            const QByteArray digits = item.trimmed();
            if (!isDigits(digits) || digits.size() > 18)
                return fail(malformed("Content-Length"));
            const qint64 length = digits.toLongLong();
            if (m_length >= 0 && m_length != length)
                return fail(malformed("Content-Length"));
            m_length = length;
        }
    } else if (name == "transfer-encoding") {
        if (!m_transferEncoding.isEmpty())
            m_transferEncoding += ',';
        m_transferEncoding += value;
    } else if (name == "location") {
        m_location = value;
    }
}

void HttpReplyReader::headDone()
{
    m_headDone = true;
    if ((m_status >= 100 && m_status < 200) || m_status == 204 || m_status == 304) {
        m_state = State::Done;
        return;
    }
    // Chunked framing, when it is the last coding, wins over any length; any
    // other coding leaves the end to the close.
    if (!m_transferEncoding.isEmpty()) {
        const bool chunked = m_transferEncoding.split(',').constLast().trimmed().toLower() == "chunked";
        m_state = chunked ? State::ChunkSize : State::ToClose;
        m_lineBudget = MaxChunkLineBytes;
        return;
    }
    if (m_length > MaxReplyBytes)
        return fail(tooLarge());
    if (m_length == 0) {
        m_state = State::Done;
    } else if (m_length > 0) {
        m_state = State::ByLength;
        m_left = m_length;
    } else {
        m_state = State::ToClose;
    }
}

void HttpReplyReader::chunkSizeLine(QByteArrayView line)
{
    const qsizetype extension = line.indexOf(';');
    const QByteArrayView digits = (extension < 0 ? line : line.first(extension)).trimmed();
    if (digits.isEmpty() || digits.size() > 15 || !std::all_of(digits.begin(), digits.end(), isHexDigit))
        return fail(malformed("chunk size"));
    const qint64 size = digits.toLongLong(nullptr, 16);
    if (size == 0) {
        m_state = State::Trailer;
        return;
    }
    if (size > MaxReplyBytes - m_body.size())
        return fail(tooLarge());
    m_left = size;
    m_state = State::ChunkData;
}

void HttpReplyReader::trailerLine(QByteArrayView line)
{
    if (line.isEmpty())
        m_state = State::Done;
    else if (++m_lines > MaxHeaderLines)
        fail(QStringLiteral("more than %1 reply header lines").arg(MaxHeaderLines));
}

} // namespace nivora
