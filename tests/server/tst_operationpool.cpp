// The operation pool on its own: every job posted runs, a stop waits for the queued ones,
// and under a light load the worker that went idle last takes the next job.
#include "operationpool.h"

#include <QTest>

#include <poll.h>

#include <atomic>
#include <future>
#include <set>
#include <thread>

using adv::Internal::OperationPool;

class TestOperationPool : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyJobRunsBeforeTheStop()
    {
        std::atomic<int> done{0}, closed{0};
        std::promise<void> release;
        std::shared_future<void> gate = release.get_future().share();
        {
            OperationPool pool(3, [&] { ++closed; });
            // More jobs than workers, the first ones held: the rest wait in the queue.
            for (int i = 0; i < 50; ++i)
                pool.post([&, gate] {
                    gate.wait();
                    ++done;
                });
            release.set_value();
        }
        QCOMPARE(done.load(), 50);
        QCOMPARE(closed.load(), 3); // each worker closed its connection as it ended
    }

    void aLoneCallerMeetsOneWorker()
    {
        OperationPool pool(8, {});
        std::set<std::thread::id> seen;
        for (int i = 0; i < 20; ++i) {
            // Each job comes once every worker waits again.
            QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkers(), 8, 5000);
            std::promise<std::thread::id> ran;
            pool.post([&] { ran.set_value(std::this_thread::get_id()); });
            seen.insert(ran.get_future().get());
        }
        QCOMPARE(seen.size(), size_t(1));
    }

    void aJobThatThrowsLeavesTheWorker()
    {
        std::atomic<int> done{0};
        {
            OperationPool pool(1, {});
            pool.post([] { throw std::runtime_error("falha de teste"); });
            pool.post([&] { ++done; });
        }
        QCOMPARE(done.load(), 1);
    }

    // A job may hold its worker only while another is idle, and a job that then finds no
    // idle worker calls the holder back, which takes it: no job waits for a held worker.
    void aHeldWorkerIsCalledBack()
    {
        OperationPool pool(2, {});
        QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkers(), 2, 5000);
        std::promise<bool> holding, calledBack;
        std::promise<void> releaseSecond;
        pool.post([&] {
            const int callBack = pool.beginHold();
            holding.set_value(callBack >= 0);
            if (callBack < 0)
                return;
            pollfd p{callBack, POLLIN, 0};
            calledBack.set_value(::poll(&p, 1, 10000) == 1);
            pool.endHold();
        });
        QVERIFY(holding.get_future().get());
        // The other worker is taken: now a job waits, and the holder is called back.
        pool.post([f = releaseSecond.get_future().share()] { f.wait(); });
        QTRY_COMPARE_WITH_TIMEOUT(pool.idleWorkers(), 0, 5000);
        std::promise<void> third;
        pool.post([&] { third.set_value(); });
        QVERIFY(calledBack.get_future().get());
        QCOMPARE(third.get_future().wait_for(std::chrono::seconds(10)), std::future_status::ready);
        // With no worker idle, no job may hold its own.
        std::promise<bool> refused;
        pool.post([&] { refused.set_value(pool.beginHold() >= 0); });
        QVERIFY(!refused.get_future().get());
        releaseSecond.set_value();
    }

    void defaultSizes()
    {
        QCOMPARE(OperationPool::defaultSize(true, 1), 2);
        QCOMPARE(OperationPool::defaultSize(true, 64), 16);
        QCOMPARE(OperationPool::defaultSize(false, 1), 8);
        QCOMPARE(OperationPool::defaultSize(false, 4), 16);
        QCOMPARE(OperationPool::defaultSize(false, 32), 64);
    }
};

QTEST_GUILESS_MAIN(TestOperationPool)
#include "tst_operationpool.moc"
