// SPDX-License-Identifier: MIT
// How a dial ended, read from pppd's log (pptp's errors included) and the
// private xl2tpd's output: both logs hold text a server chose (a failure
// message, a terminate reason).
//
// Input: a byte of flags (mode 2, exit status known, pppd started, link was
// up, hang-up asked), a byte of pppd exit status, pppd's log up to the first
// 0x00 byte, then xl2tpd's output.
//
// Properties: the ending is one of the documented error numbers, 0 exactly
// when the client hung up; the detail is a line of one of the logs; an exit
// code xl2tpd reports is one a process can have.
#include "fuzz_support.h"

#include "dial_errors.h"

#include <QSet>

using namespace nivora::dial;

namespace {

bool isLineOf(const QString &line, const QString &log)
{
    for (QStringView l : QStringView(log).split(u'\n'))
        if (l.trimmed() == line)
            return true;
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    const uint8_t flags = in.takeByte();
    const uint8_t exit = in.takeByte();

    DialEnding e;
    e.mode = flags & 1 ? Strategy::L2tpOnly : Strategy::PptpFirst;
    if (flags & 2)
        e.pppdExit = exit;
    e.pppdStarted = flags & 4;
    e.linkWasUp = flags & 8;
    e.hangupRequested = flags & 16;
    e.pppdLog = QString::fromUtf8(in.takeUntil('\0'));
    e.xl2tpdLog = QString::fromUtf8(in.rest());

    static const QSet<int> known{0,
                                 ErrorPortDisconnected,
                                 ErrorDeviceFault,
                                 ErrorAuthentication,
                                 ErrorEncryptionRefused,
                                 ErrorAlreadyDialing,
                                 ErrorServerUnreachable,
                                 ErrorAuthTimeout,
                                 ErrorGeneral};
    const int error = dialErrorFor(e);
    FUZZ_CHECK(known.contains(error));
    FUZZ_CHECK((error == 0) == e.hangupRequested);

    const QString detail = endingDetail(e);
    if (!detail.isEmpty())
        FUZZ_CHECK(isLineOf(detail, e.pppdLog) || isLineOf(detail, e.xl2tpdLog));

    if (const auto code = xl2tpdReportedExit(e.xl2tpdLog))
        FUZZ_CHECK(*code >= 0 && *code <= 255);
    return 0;
}
