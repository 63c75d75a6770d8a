// SPDX-License-Identifier: MIT
#include "control_target.h"

using namespace Qt::StringLiterals;

namespace nivora::control {

// Gives the word that ends a refusal's D-Bus error name. Clients see these words, so renaming one
// changes the interface. NoLine leaves the switch and shares the final return, which a value
// outside the enumeration would also reach; without a default case, compilers can warn of an
// unhandled reason.
QString refusalName(Refusal reason)
{
    switch (reason) {
    case Refusal::NotLoggedIn:
        return u"NotLoggedIn"_s;
    case Refusal::Connecting:
        return u"Connecting"_s;
    case Refusal::Connected:
        return u"Connected"_s;
    case Refusal::NotConnected:
        return u"NotConnected"_s;
    case Refusal::BatchTestRunning:
        return u"BatchTestRunning"_s;
    case Refusal::RotationTooSoon:
        return u"RotationTooSoon"_s;
    case Refusal::RotationOff:
        return u"RotationOff"_s;
    case Refusal::UnknownArea:
        return u"UnknownArea"_s;
    case Refusal::UnknownLine:
        return u"UnknownLine"_s;
    case Refusal::ModeUnsupported:
        return u"ModeUnsupported"_s;
    case Refusal::NoLine:
        break;
    }
    return u"NoLine"_s;
}

} // namespace nivora::control
