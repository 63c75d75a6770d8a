// SPDX-License-Identifier: MIT
// The discovery reply, from the bytes of the reply body through the GBK
// decoding every reply gets, into the session as the login stores it.
//
// Properties: no field holds the separator it was cut at, the update
// address holds no ')', and storing the reply from either host keeps the
// two hosts apart as documented.
#include "fuzz_support.h"

#include "discovery.h"
#include "http.h"
#include "session_state.h"

using namespace nivora;
using namespace Qt::StringLiterals;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString reply = decodeGbk(fuzz::bytesOf(data, size));
    const DiscoveryReply r = parseDiscoveryReply(reply);

    for (const QString *field : {&r.localip, &r.bypassaddr, &r.newversion, &r.updatemode, &r.routelistflag})
        FUZZ_CHECK(!field->contains(u'|') && !field->contains(u'-'));
    for (const QString *field : {&r.host, &r.updateurl, &r.rotationallow})
        FUZZ_CHECK(!field->contains(u'|'));
    FUZZ_CHECK(!r.updateurl.contains(u')') && !r.updateurl.contains(u'('));

    const QString fallback = u"fallback.example:80"_s;
    SessionState &state = SessionState::instance();
    state.resetForTests();
    applyDiscovery(state, r, true, fallback);
    FUZZ_CHECK(state.mainhost == r.host && state.backuphost == fallback);
    FUZZ_CHECK(state.bypassaddr == r.bypassaddr && state.rotationallow == r.rotationallow);
    applyDiscovery(state, r, false, fallback);
    FUZZ_CHECK(state.mainhost == fallback && state.backuphost == r.host);
    return 0;
}
