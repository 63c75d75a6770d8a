// SPDX-License-Identifier: MIT
// One helper per machine. Two helpers would each take the other's dials,
// entries and journal for leftovers of a dead one and undo them; the lock
// is held for the helper's whole life and goes with its process, so a
// helper that finds it free knows the one before it is gone.
#pragma once

#include <QString>

namespace nivora::helper {

class MachineLock
{
public:
    // Takes the lock at `path` (its directory is made 0700 if missing),
    // waiting up to `waitMs` for a helper that is finishing its undo.
    // On failure, why() says who holds it.
    MachineLock(const QString &path, int waitMs);
    ~MachineLock();
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    bool held() const { return m_fd >= 0; }
    QString why() const { return m_why; }

private:
    int m_fd = -1;
    QString m_why;
};

} // namespace nivora::helper
