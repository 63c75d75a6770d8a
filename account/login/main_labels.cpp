// SPDX-License-Identifier: MIT
#include "main_labels.h"

#include "language.h"
#include "session_state.h"

namespace nivora {

MainLabels mainLabels(int langindex, const QString &loginuser, const QString &accountinfo, const QString &localip)
{
    MainLabels labels;
    labels.userlabel = textFor(langindex, u"UserName：", u"用户名：");
    labels.userlabel += loginuser;
    labels.userlabel += u"  ";
    labels.userlabel += accountinfo;
    labels.statuslabel = textFor(langindex, u"Disconnected", u"未连接");
    labels.localiplabel = textFor(langindex, u"Local IP：", u"本地IP为：");
    labels.localiplabel += localip;
    return labels;
}

MainLabels mainLabels(const SessionState &state)
{
    return mainLabels(state.langindex, state.loginuser, state.accountinfo, state.localip);
}

} // namespace nivora
