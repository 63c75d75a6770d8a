// SPDX-License-Identifier: MIT
// Runs tasks one after another in the order they are posted: on a thread of
// its own when asked for one, otherwise at once in the caller's. The helper
// writes the journal of a large route batch here while the kernel works
// through the batch's requests on the helper's own thread. A task never runs
// beside another, and the caller can wait for any one of them.
#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace nivora::helper {

class SerialWorker
{
public:
    explicit SerialWorker(bool threaded);
    // Runs what is still posted, then ends the thread.
    ~SerialWorker();
    SerialWorker(const SerialWorker &) = delete;
    SerialWorker &operator=(const SerialWorker &) = delete;

    // The task's number: tasks run in the order of their numbers.
    qint64 post(std::function<void()> task);
    // Returns once task `ticket` and every one before it have run. Tasks
    // the thread has not taken up by then run in the caller's thread, in
    // their order: a thread slow to wake never holds the caller up.
    void waitFor(qint64 ticket);
    // Returns once every task posted so far has run.
    void drain() { waitFor(m_posted); }

private:
    void run();
    // Runs the first task waiting, with the lock held on entry and exit.
    void runNext(std::unique_lock<std::mutex> &hold);

    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::function<void()>> m_tasks;
    qint64 m_posted = 0; // posted from the caller's thread only
    qint64 m_done = 0;
    bool m_running = false; // a task is running, in either thread
    bool m_stopping = false;
    std::thread m_thread;
};

} // namespace nivora::helper
