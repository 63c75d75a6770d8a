// SPDX-License-Identifier: MIT
#include "failure_report.h"

#include "connection_texts.h"

using namespace Qt::StringLiterals;

namespace nivora {

// Assembles a failed connect's parts and joins them for display. The advice is fetched without a
// reason, because failureSummary puts the reason after it and would otherwise show it twice.
FailureReport connectFailure(const QString &status, const QString &reason, const QString &details)
{
    return {status, reason, connectionFailureText(), details};
}

QString failureSummary(const FailureReport &report)
{
    QString because = report.reason;
    // The newline only separates: details without a reason start the paragraph directly.
    if (!report.details.isEmpty())
        because += (because.isEmpty() ? QString() : u"\n"_s) + report.details;
    return report.status + u"\n\n"_s + report.advice + reasonParagraph(because);
}

QString failureNoticeText(const FailureReport &report)
{
    return report.reason.isEmpty() ? report.status : report.status + u'\n' + report.reason;
}

} // namespace nivora
