// SPDX-License-Identifier: MIT
#include "elided_label.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOption>

namespace nivora {

ElidedLabel::ElidedLabel(QWidget *parent)
    : QLabel(parent)
{
    setTextFormat(Qt::PlainText); // backend texts are never rich text
}

QSize ElidedLabel::minimumSizeHint() const
{
    if (m_keepsWhole)
        return sizeHint();
    // Any width will do: the text is cut to fit.
    return {fontMetrics().averageCharWidth() * 4, QLabel::minimumSizeHint().height()};
}

void ElidedLabel::setKeepsWhole(bool whole)
{
    m_keepsWhole = whole;
    updateGeometry();
}

void ElidedLabel::setDetail(const QString &detail)
{
    m_detail = detail;
    setToolTip(detail);
    update();
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    const QRect room = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, room.width());
    const QString tip = !m_detail.isEmpty() ? m_detail : shown == text() ? QString() : text();
    if (toolTip() != tip)
        setToolTip(tip);
    style()->drawItemText(&painter, room, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

} // namespace nivora
