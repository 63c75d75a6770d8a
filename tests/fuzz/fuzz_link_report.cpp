// SPDX-License-Identifier: MIT
// The report pppd's ip-up and ip-down scripts leave for the dialer. The
// hook writes it from what pppd hands the script, and pppd hands on what
// the peer negotiated (addresses, DNS servers).
//
// Properties: a report that reads is exactly the text the hook would write
// for it; every value in it passed its check; a refused text leaves the
// caller's report untouched.
#include "fuzz_support.h"

#include "link_report.h"

#include <string_view>

using namespace nivora::dial;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    LinkReport report;
    report.interfaceName = "untouched";
    if (!parseLinkReport(text, &report)) {
        FUZZ_CHECK(report.interfaceName == "untouched" && !report.up);
        return 0;
    }
    FUZZ_CHECK(formatLinkReport(report) == text);
    FUZZ_CHECK(isInterfaceName(report.interfaceName));
    FUZZ_CHECK(isDottedQuad(report.local) && isDottedQuad(report.remote));
    FUZZ_CHECK(report.dns1.empty() || isDottedQuad(report.dns1));
    FUZZ_CHECK(report.dns2.empty() || isDottedQuad(report.dns2));
    // A value is an address or a name, never text a NUL could end early.
    for (const std::string *value : {&report.interfaceName, &report.local, &report.remote, &report.dns1, &report.dns2})
        FUZZ_CHECK(value->find('\0') == std::string::npos);
    return 0;
}
