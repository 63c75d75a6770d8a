// SPDX-License-Identifier: MIT
// The lines' latency history as the user keeps it between runs:
// $XDG_DATA_HOME/razuvudivir/line_history.json. Read on a worker thread at
// start, written on one a few seconds after the last result (and at once by
// flush(), at the close); the user-interface thread only records.
#pragma once

#include "line_history.h"

#include <QObject>
#include <QTimer>

namespace nivora {

class LineHistoryStore : public QObject
{
    Q_OBJECT
public:
    // `file`: empty for the user's own.
    explicit LineHistoryStore(const QString &file = {}, QObject *parent = nullptr);
    ~LineHistoryStore() override;

    static QString defaultFile();

    void record(const QString &area, const QString &name, const QString &address, std::optional<double> roundTripMs);
    const LineHistory &history() const { return m_history; }
    // Whether the file has been read (or found missing) yet.
    bool loaded() const { return m_loaded; }
    // Writes what is not written yet and waits for it (the close).
    void flush();

signals:
    void loadedFromFile();

private:
    void save(bool wait);

    QString m_file;
    LineHistory m_history;
    bool m_loaded = false;
    bool m_dirty = false;
    QTimer m_saveLater;
};

} // namespace nivora
