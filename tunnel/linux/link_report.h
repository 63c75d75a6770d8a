// SPDX-License-Identifier: MIT
// What pppd's ip-up and ip-down scripts tell the dialer: the hook program
// writes one small file into the link's entry directory, the dialer reads it.
//   line 1: "up" or "down"
//   line 2: interface, 3: local address, 4: remote address, 5-6: DNS servers
#pragma once

#include <string>
#include <string_view>

namespace nivora::dial {

inline constexpr const char *EntriesDir = "/run/razuvudivir/entries";
inline constexpr const char *LinkReportFile = "link";

struct LinkReport
{
    bool up = false;
    std::string interfaceName;
    std::string local;
    std::string remote;
    std::string dns1;
    std::string dns2;
};

std::string formatLinkReport(const LinkReport &report);
// False when the text is not a well-formed report.
bool parseLinkReport(std::string_view text, LinkReport *report);

bool isInterfaceName(std::string_view name);
bool isDottedQuad(std::string_view text);
bool isLinkName(std::string_view name);

} // namespace nivora::dial
