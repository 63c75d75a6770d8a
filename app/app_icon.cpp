// SPDX-License-Identifier: MIT
#include "app_icon.h"

#include "app_title.h"

#include <QPainter>
#include <QPixmap>

namespace nivora {

namespace {

QIcon drawnIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(QColor(30, 110, 170));
        p.setPen(Qt::NoPen);
        p.drawRoundedRect(QRectF(0, 0, size, size), size / 5.0, size / 5.0);
        p.setPen(Qt::white);
        QFont f = p.font();
        f.setBold(true);
        f.setPixelSize(size * 2 / 3);
        p.setFont(f);
        p.drawText(pm.rect(), Qt::AlignCenter, QStringLiteral("N"));
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

// The installed theme's icon (the same picture as the menu entry's), else
// the picture drawn here, e.g. when run from the build tree.
QIcon appIcon() { return QIcon::fromTheme(applicationId(), drawnIcon()); }

QIcon tabPicture(int index)
{
    QPixmap pm(12, 12);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(index == 1 ? QColor(40, 170, 70) : QColor(160, 160, 160));
    p.drawEllipse(QRectF(1, 1, 10, 10));
    return QIcon(pm);
}

} // namespace nivora
