// SPDX-License-Identifier: MIT
#include "session_state.h"

namespace nivora {

SessionState &SessionState::instance()
{
    static SessionState state;
    return state;
}

} // namespace nivora
