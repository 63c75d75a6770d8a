// SPDX-License-Identifier: MIT
#include "serial_worker.h"

namespace nivora::helper {

SerialWorker::SerialWorker(bool threaded)
{
    if (threaded)
        m_thread = std::thread([this] { run(); });
}

SerialWorker::~SerialWorker()
{
    if (!m_thread.joinable())
        return;
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

qint64 SerialWorker::post(std::function<void()> task)
{
    if (!m_thread.joinable()) {
        task();
        m_done = ++m_posted;
        return m_posted;
    }
    {
        const std::lock_guard<std::mutex> hold(m_lock);
        m_tasks.push_back(std::move(task));
        ++m_posted;
    }
    m_changed.notify_all();
    return m_posted;
}

void SerialWorker::runNext(std::unique_lock<std::mutex> &hold)
{
    std::function<void()> task = std::move(m_tasks.front());
    m_tasks.pop_front();
    m_running = true;
    hold.unlock();
    task();
    hold.lock();
    m_running = false;
    ++m_done;
    m_changed.notify_all();
}

void SerialWorker::waitFor(qint64 ticket)
{
    std::unique_lock<std::mutex> hold(m_lock);
    while (m_done < ticket) {
        // A task the thread has not taken up yet (it may still be waking)
        // runs here at once; one it is running is waited for.
        if (!m_running && !m_tasks.empty())
            runNext(hold);
        else
            m_changed.wait(hold);
    }
}

void SerialWorker::run()
{
    std::unique_lock<std::mutex> hold(m_lock);
    for (;;) {
        m_changed.wait(hold, [&] { return m_stopping || (!m_running && !m_tasks.empty()); });
        if (m_tasks.empty())
            return; // stopping, and nothing is left
        runNext(hold);
    }
}

} // namespace nivora::helper
