// SPDX-License-Identifier: MIT
#include "failure_dialog.h"

#include "language.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace nivora {

namespace {

QLabel *wrappedLabel(QWidget *parent, const char *name, const QString &text)
{
    auto *l = new QLabel(text, parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setTextFormat(Qt::PlainText); // the helper's words are never rich text
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

} // namespace

FailureDialog::FailureDialog(const FailureReport &report, QWidget *parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("FailureDialog"));
    setWindowTitle(txt(u"Connection failed", u"连接失败"));
    statusText = wrappedLabel(this, "statusText", report.status);
    QFont bold = statusText->font();
    bold.setBold(true);
    statusText->setFont(bold);
    reasonText = wrappedLabel(this, "reasonText", report.reason);
    reasonText->setVisible(!report.reason.isEmpty());
    adviceText = wrappedLabel(this, "adviceText", report.advice);

    // The words as they came, in a box of their own: a user can copy them
    // into a question to the service or a bug report.
    detailsLabel = wrappedLabel(this, "detailsLabel",
                                txt(u"Details (the network helper's and pppd's own words, untranslated):",
                                    u"详细信息（网络助手和 pppd 的原话，未翻译）："));
    details = new QPlainTextEdit(this);
    details->setObjectName(QStringLiteral("details"));
    details->setReadOnly(true);
    details->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    details->setTabChangesFocus(true);
    details->setPlainText(report.details);
    details->setPlaceholderText(txt(u"Nothing more was reported.", u"没有更多信息。"));
    details->setAccessibleName(txt(u"Details", u"详细信息"));
    details->setAccessibleDescription(report.details.isEmpty() ? details->placeholderText() : QString());
    details->setFixedHeight(details->fontMetrics().lineSpacing() * 5 + 2 * details->frameWidth() + 8);
    detailsLabel->setBuddy(details);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    closeButton = buttons->button(QDialogButtonBox::Close);
    closeButton->setObjectName(QStringLiteral("closeButton"));
    closeButton->setText(txt(u"Close", u"关闭"));
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(statusText);
    layout->addWidget(reasonText);
    layout->addSpacing(6);
    layout->addWidget(adviceText);
    layout->addSpacing(6);
    layout->addWidget(detailsLabel);
    layout->addWidget(details);
    layout->addWidget(buttons);
    // Wide enough for the advice's lines to read well; as tall as they are.
    setMinimumWidth(fontMetrics().averageCharWidth() * 72);
    layout->setSizeConstraint(QLayout::SetMinimumSize);

    // What a screen reader says as the window opens: what failed and why.
    setAccessibleDescription(report.reason.isEmpty() ? report.status : report.status + u'\n' + report.reason);
}

} // namespace nivora
