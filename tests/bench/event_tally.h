// SPDX-License-Identifier: MIT
// Why the UI thread woke: every event delivered on it, counted by what it
// was and whom it went to (a timer's owner, a socket notifier, a queued call
// from another thread), over a stretch of time. Installed as the
// application's event filter, so it sees the events of every object on the
// UI thread.
#pragma once

#include <QCoreApplication>
#include <QEvent>
#include <QMap>
#include <QMetaEnum>
#include <QObject>
#include <QSocketNotifier>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>

namespace nivora::bench {

class EventTally : public QObject
{
public:
    void start()
    {
        m_counts.clear();
        QCoreApplication::instance()->installEventFilter(this);
    }
    void stop() { QCoreApplication::instance()->removeEventFilter(this); }

    // "count/s  what -> whom", most frequent first, those of at least `floor`.
    void print(double seconds, int floor = 1) const
    {
        QList<std::pair<int, QString>> rows;
        for (auto it = m_counts.cbegin(); it != m_counts.cend(); ++it)
            if (it.value() >= floor)
                rows.append({it.value(), it.key()});
        std::sort(rows.begin(), rows.end(), [](const auto &a, const auto &b) { return a.first > b.first; });
        for (const auto &[count, what] : rows)
            std::printf("    %6.3f/s  %5d  %s\n", count / seconds, count, qPrintable(what));
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (QThread::currentThread() != QCoreApplication::instance()->thread())
            return false;
        const QEvent::Type type = event->type();
        // Events that follow from another one (paints after an update, a
        // layout after a resize) are counted under their cause.
        if (type != QEvent::Timer && type != QEvent::SockAct && type != QEvent::MetaCall
            && type != QEvent::DeferredDelete && type < QEvent::User && type != QEvent::UpdateRequest
            && type != QEvent::Expose && type != QEvent::Paint)
            return false;
        QString whom = QString::fromLatin1(watched->metaObject()->className());
        if (!watched->objectName().isEmpty())
            whom += u" \"" + watched->objectName() + u'"';
        if (auto *timer = qobject_cast<QTimer *>(watched); timer && timer->parent())
            whom += u" of " + QString::fromLatin1(timer->parent()->metaObject()->className());
        if (type == QEvent::Timer && !qobject_cast<QTimer *>(watched))
            whom += u" (timer id " + QString::number(static_cast<QTimerEvent *>(event)->timerId()) + u')';
        const QString what = QString::fromLatin1(QMetaEnum::fromType<QEvent::Type>().valueToKey(type));
        ++m_counts[what + u" -> " + whom];
        return false;
    }

private:
    QMap<QString, int> m_counts;
};

} // namespace nivora::bench
