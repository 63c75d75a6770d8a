// SPDX-License-Identifier: MIT
// The worker a large route batch writes its journal on: tasks run one at a
// time in the order posted, whichever thread runs them, and a wait returns
// only once the task waited for and every one before it have run.
#include "serial_worker.h"

#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

using nivora::helper::SerialWorker;

class TestSerialWorker : public QObject
{
    Q_OBJECT
private slots:
    void inOrderAndOneAtATime_data()
    {
        QTest::addColumn<bool>("threaded");
        QTest::newRow("on a thread of its own") << true;
        QTest::newRow("in the caller's thread") << false;
    }

    void inOrderAndOneAtATime()
    {
        QFETCH(bool, threaded);
        constexpr int Tasks = 400;
        // Written by the tasks alone, each at the next place: what the
        // caller reads there is settled once the task's wait returned.
        std::vector<int> ran(Tasks + 10, -2);
        int next = 0;
        std::atomic<int> running {0};
        std::atomic<bool> overlapped {false};
        {
            SerialWorker worker(threaded);
            std::vector<qint64> tickets;
            for (int i = 0; i < Tasks; ++i) {
                tickets.push_back(worker.post([&, i] {
                    if (running.fetch_add(1) != 0)
                        overlapped = true;
                    if (i % 7 == 0) // slow now and then, so the caller finds some not yet taken
                        std::this_thread::sleep_for(std::chrono::microseconds(200));
                    ran[size_t(next++)] = i;
                    running.fetch_sub(1);
                }));
                // Waits for tasks now and then, while others are still to come:
                // a task the thread has not taken runs in this one.
                if (i % 50 == 49) {
                    worker.waitFor(tickets[size_t(i - 10)]);
                    for (int k = 0; k <= i - 10; ++k)
                        QCOMPARE(ran[size_t(k)], k);
                }
            }
            worker.drain();
            QCOMPARE(ran[size_t(Tasks - 1)], Tasks - 1);
            for (int i = 0; i < 10; ++i)
                worker.post([&] { ran[size_t(next++)] = -1; });
        } // what is still posted runs before the worker goes
        QVERIFY(!overlapped);
        QCOMPARE(next, Tasks + 10);
        for (int i = 0; i < Tasks; ++i)
            QCOMPARE(ran[size_t(i)], i);
        QCOMPARE(ran.back(), -1);
    }
};

QTEST_GUILESS_MAIN(TestSerialWorker)
#include "tst_serial_worker.moc"
