// SPDX-License-Identifier: MIT
// The IP-check reply the connect reads its dial credentials from, from the
// bytes of the body through the GBK decoding, as the connect does; and the
// reply the reference backend would write for credentials taken from the
// input.
//
// Input: the reply body up to the first 0x00 byte; after it, a dial user
// and a dial password (Latin-1) separated by the next 0x00.
//
// Properties: a failed request or an empty reply is a poor network; dial
// credentials always name a user; the login password is used exactly when
// the reply says so; credentials the backend encodes come back unchanged.
#include "fuzz_support.h"

#include "codec.h"
#include "connect_values.h"
#include "encoder.h"
#include "http.h"

#include <nivora/build_settings.h>

using namespace nivora;
using namespace nivora::tunnel;
using namespace Qt::StringLiterals;

namespace {

const QString LoginUser = u"demo"_s;
const QString LoginPass = u"demo123"_s;

QString latin1(std::string_view v) { return QString::fromLatin1(v.data(), qsizetype(v.size())); }

void checkReply(const QString &reply)
{
    FUZZ_CHECK(readLineCheckReply(false, reply, LoginUser, LoginPass).outcome == LineCheckOutcome::NetworkPoor);
    const LineCheckResult r = readLineCheckReply(true, reply, LoginUser, LoginPass);
    if (reply.isEmpty()) {
        FUZZ_CHECK(r.outcome == LineCheckOutcome::NetworkPoor);
        return;
    }
    if (r.outcome == LineCheckOutcome::Credentials) {
        FUZZ_CHECK(!r.credentials.user.isEmpty());
        if (r.credentials.ownpassword)
            FUZZ_CHECK(r.credentials.password == LoginPass);
    } else {
        FUZZ_CHECK(r.outcome == LineCheckOutcome::NoLineInformation);
    }
    if (reply == latin1(build::ownCredentialsCode))
        return;
    const IpCheckCredentials c = interpretIpCheckCredentials(reply, LoginPass);
    if (c.ownpassword)
        FUZZ_CHECK(c.password == LoginPass);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzz::Input in(data, size);
    checkReply(decodeGbk(in.takeUntil('\0')));

    const QString user = QString::fromLatin1(in.takeUntil('\0'));
    const QString password = QString::fromLatin1(in.rest());
    if (user.isEmpty())
        return 0;
    const QString issued = refbackend::credentialuserencode(user) + latin1(build::ipCheckSeparator1)
        + refbackend::credentialencode(password);
    const IpCheckCredentials c = interpretIpCheckCredentials(issued, LoginPass);
    FUZZ_CHECK(c.user == user && c.password == password && !c.ownpassword);

    const QString second = u"ok"_s + latin1(build::ipCheckSeparator2) + refbackend::credentialuserencode(user);
    const IpCheckCredentials s = interpretIpCheckCredentials(second, LoginPass);
    FUZZ_CHECK(s.user == user && s.password == LoginPass && s.ownpassword);
    return 0;
}
