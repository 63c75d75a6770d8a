// SPDX-License-Identifier: MIT
#include "resolv_conf_text.h"

#include "net_types.h"

namespace nivora::net::resolvconf {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r';
}

QByteArray trimmedLine(const QByteArray &line)
{
    qsizetype begin = 0;
    qsizetype end = line.size();
    while (begin < end && isBlank(line[begin]))
        ++begin;
    while (end > begin && isBlank(line[end - 1]))
        --end;
    return line.mid(begin, end - begin);
}

// The address of a nameserver line, or nullopt when the line is something
// else. The resolver takes the keyword only when blanks follow it.
std::optional<QByteArray> nameserverAddress(const QByteArray &line)
{
    static constexpr QByteArrayView keyword("nameserver");
    const QByteArray t = trimmedLine(line);
    if (!t.startsWith(keyword) || t.size() == keyword.size() || !isBlank(t[keyword.size()]))
        return std::nullopt;
    qsizetype i = keyword.size();
    while (i < t.size() && isBlank(t[i]))
        ++i;
    qsizetype end = i;
    while (end < t.size() && !isBlank(t[end]) && t[end] != '#' && t[end] != ';')
        ++end;
    return t.mid(i, end - i);
}

QList<QByteArray> linesOf(const QByteArray &text)
{
    QList<QByteArray> lines = text.split('\n');
    // A final line break ends the last line; it does not start an empty one.
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    return lines;
}

} // namespace

QStringList nameservers(const QByteArray &text)
{
    QStringList out;
    for (const QByteArray &line : linesOf(text)) {
        if (const auto address = nameserverAddress(line)) {
            if (const auto v4 = parseDottedQuad(QString::fromLatin1(*address)))
                out.append(dottedQuad(*v4));
        }
    }
    return out;
}

QByteArray withNameservers(const QByteArray &text, const QList<quint32> &servers)
{
    QByteArray block = QByteArray(MarkerLine) + '\n';
    for (quint32 s : servers)
        block += "nameserver " + dottedQuad(s).toLatin1() + '\n';

    QByteArray out;
    out.reserve(text.size() + block.size());
    bool placed = false;
    for (const QByteArray &line : linesOf(text)) {
        if (nameserverAddress(line) || trimmedLine(line) == MarkerLine) {
            if (!placed)
                out += block;
            placed = true;
            continue;
        }
        out += line + '\n';
    }
    if (!placed)
        out += block;
    return out;
}

} // namespace nivora::net::resolvconf
