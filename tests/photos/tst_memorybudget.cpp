// SPDX-License-Identifier: GPL-3.0-or-later
// The budget that decoders running side by side share.
#include "photos/memorybudget.h"

#include <QTest>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace zrnomat;

// Checks a byte budget shared between threads, using totals small enough to add up by hand.
// Reservations take bytes from a budget and give them back when they leave scope, so the inner
// blocks decide when memory comes free. Requests that must wait run on their own threads, and
// atomics carry what they saw back to the test thread. The budget's use and peak are then compared
// with sums that only the right order of grants can produce.
class TestMemoryBudget : public QObject {
    Q_OBJECT

private slots:
    void reservationGivesBackWhatItTook_data();
    void reservationGivesBackWhatItTook();
    void requestWaitsUntilEnoughIsFree();
    void contendedUseNeverExceedsTheTotal();
    void backgroundHolderIsAskedToGiveWay();
    void backgroundRequestWaitsBehindOthers();
};

void TestMemoryBudget::reservationGivesBackWhatItTook_data()
{
    QTest::addColumn<std::size_t>("bytes");
    QTest::addColumn<std::size_t>("held");

    QTest::newRow("nothing") << std::size_t{0} << std::size_t{0};
    QTest::newRow("part") << std::size_t{30} << std::size_t{30};
    QTest::newRow("all") << std::size_t{100} << std::size_t{100};
    // A request above the total is cut down to it: 5000 of 100 holds 100, where waiting for 5000
    // to come free would never end.
    QTest::newRow("more than all is all") << std::size_t{5000} << std::size_t{100};
}

void TestMemoryBudget::reservationGivesBackWhatItTook()
{
    QFETCH(std::size_t, bytes);
    QFETCH(std::size_t, held);

    MemoryBudget budget(100);
    {
        MemoryBudget::Reservation reservation;
        reservation.Take(budget, bytes);
        QCOMPARE(budget.inUse(), held);
    }
    // The reservation is gone by now, but the peak outlives it: after the 5000 row, use is 0 and
    // the peak still 100.
    QCOMPARE(budget.inUse(), std::size_t{0});
    QCOMPARE(budget.peak(), held);
}

void TestMemoryBudget::requestWaitsUntilEnoughIsFree()
{
    MemoryBudget budget(100);
    std::atomic<bool> firstGone{false};
    std::atomic<bool> sawFirstGone{false};
    // Declared outside the block because it can be joined only after the first reservation is
    // gone; a join inside would wait forever.
    std::thread second;
    {
        MemoryBudget::Reservation first;
        first.Take(budget, 60);
        second = std::thread([&] {
            MemoryBudget::Reservation reservation;
            reservation.Take(budget, 60);
            sawFirstGone = firstGone.load();
        });
        // Give the second request every chance to get in too early.
        QTest::qWait(50);
        // Raised before the closing brace frees the first 60 bytes, so a second request granted in
        // its turn must read true.
        firstGone = true;
    }
    second.join();
    QVERIFY(sawFirstGone);
    // Both held at once would have made 120.
    QCOMPARE(budget.peak(), std::size_t{60});
    QCOMPARE(budget.inUse(), std::size_t{0});
}

void TestMemoryBudget::contendedUseNeverExceedsTheTotal()
{
    MemoryBudget budget(1000);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < 8; ++t) {
        threads.emplace_back([&budget, t] {
            std::mt19937 random(t);
            // Sizes above 1000 bring the cap into play under contention too.
            std::uniform_int_distribution<std::size_t> size(1, 1500);
            for (int i = 0; i < 200; ++i) {
                // Dropped at the end of each round, so no thread asks for more while holding some,
                // which could lock them all up.
                MemoryBudget::Reservation reservation;
                reservation.Take(budget, size(random));
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    QVERIFY(budget.peak() <= budget.total());
    QCOMPARE(budget.inUse(), std::size_t{0});
}

void TestMemoryBudget::backgroundHolderIsAskedToGiveWay()
{
    MemoryBudget budget(100);
    std::atomic<bool> yield{false};
    std::thread foreground;
    {
        MemoryBudget::Reservation background;
        QVERIFY(background.TakeYielding(budget, 70, yield));
        QVERIFY(!yield.load());
        // Only 30 bytes are free, so asking for 50 has to raise the holder's flag.
        foreground = std::thread([&budget] {
            MemoryBudget::Reservation reservation;
            reservation.Take(budget, 50);
        });
        QTRY_VERIFY(yield.load());
    }
    foreground.join();
    QCOMPARE(budget.inUse(), std::size_t{0});
    QCOMPARE(budget.peak(), std::size_t{70});
}

// Freed memory goes to the waiting foreground request first, though the
// background one asks for less than is free; a background request told to
// give way while it waits stops waiting, holding nothing.
void TestMemoryBudget::backgroundRequestWaitsBehindOthers()
{
    MemoryBudget budget(100);
    std::atomic<bool> firstYield{false};
    std::atomic<bool> backgroundDone{false};
    std::atomic<std::size_t> inUseWhenBackgroundGotIt{0};
    std::atomic<bool> secondYield{false};
    std::thread foreground;
    std::thread background;
    {
        MemoryBudget::Reservation first;
        QVERIFY(first.TakeYielding(budget, 50, firstYield));
        // Holds its 60 until the background request is through, so that the two overlap and can be
        // measured together.
        foreground = std::thread([&] {
            MemoryBudget::Reservation reservation;
            reservation.Take(budget, 60);
            while (!backgroundDone.load()) {
                std::this_thread::yield();
            }
        });
        // Asked to give way: the foreground request waits now.
        QTRY_VERIFY(firstYield.load());
        background = std::thread([&] {
            MemoryBudget::Reservation reservation;
            if (reservation.TakeYielding(budget, 10, secondYield)) {
                inUseWhenBackgroundGotIt = budget.inUse();
            }
            // Set even after a refusal, or the foreground thread would spin forever.
            backgroundDone = true;
        });
        // Give the background request every chance to get in too early.
        QTest::qWait(50);
    }
    background.join();
    foreground.join();
    // 60 and 10 together; slipping in early beside the first 50 would have given 60.
    QCOMPARE(inUseWhenBackgroundGotIt.load(), std::size_t{70});
    QCOMPARE(budget.inUse(), std::size_t{0});

    MemoryBudget::Reservation all;
    all.Take(budget, 100);
    std::atomic<bool> yield{false};
    // Starts true so that only an actual refusal can turn it false.
    std::atomic<bool> taken{true};
    std::thread waiting([&] {
        MemoryBudget::Reservation reservation;
        taken = reservation.TakeYielding(budget, 10, yield);
    });
    // May come before or after the request begins to wait; it must be refused either way.
    yield = true;
    waiting.join();
    QVERIFY(!taken.load());
    QCOMPARE(budget.inUse(), std::size_t{100});
}

QTEST_GUILESS_MAIN(TestMemoryBudget)
#include "tst_memorybudget.moc"
