// SPDX-License-Identifier: MIT
#include "link_report.h"

#include <arpa/inet.h>

#include <vector>

namespace nivora::dial {

// Writes a link report as six lines of text, reads one back, and holds the character and address
// checks for its fields. parseLinkReport runs the interface and address checks itself and accepts
// nothing but the six-line shape; formatLinkReport checks nothing, so a newline inside a field
// would shift the lines after it.
bool isInterfaceName(std::string_view name)
{
    if (name.empty() || name.size() > 15)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

bool isDottedQuad(std::string_view text)
{
    // inet_pton reads up to a NUL: "10.0.0.2\0junk" must not pass as 10.0.0.2.
    if (text.size() > 15 || text.find('\0') != std::string_view::npos)
        return false;
    in_addr addr {};
    return ::inet_pton(AF_INET, std::string(text).c_str(), &addr) == 1;
}

bool isLinkName(std::string_view name)
{
    if (name.empty() || name.size() > 32)
        return false;
    for (char c : name)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
            return false;
    return true;
}

std::string formatLinkReport(const LinkReport &r)
{
    std::string text = r.up ? "up\n" : "down\n";
    // An empty DNS server still gets its newline, so the line count stays at six.
    for (const std::string *s : {&r.interfaceName, &r.local, &r.remote, &r.dns1, &r.dns2})
        text += *s + '\n';
    return text;
}

bool parseLinkReport(std::string_view text, LinkReport *report)
{
    std::vector<std::string_view> lines;
    // A seventh line is enough to fail the count check below, so longer input is not split any
    // further.
    while (!text.empty() && lines.size() < 7) {
        const size_t nl = text.find('\n');
        if (nl == std::string_view::npos)
            return false; // a report always ends with a newline
        lines.push_back(text.substr(0, nl));
        text.remove_prefix(nl + 1);
    }
    if (lines.size() != 6 || !text.empty())
        return false;
    // Filled apart from *report, which stays untouched when a check fails.
    LinkReport r;
    if (lines[0] == "up")
        r.up = true;
    else if (lines[0] != "down")
        return false;
    if (!isInterfaceName(lines[1]) || !isDottedQuad(lines[2]) || !isDottedQuad(lines[3]))
        return false;
    for (size_t i : {4u, 5u})
        if (!lines[i].empty() && !isDottedQuad(lines[i]))
            return false;
    r.interfaceName = lines[1];
    r.local = lines[2];
    r.remote = lines[3];
    r.dns1 = lines[4];
    r.dns2 = lines[5];
    *report = r;
    return true;
}

} // namespace nivora::dial
