// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"
#include "core/engine.h"
#include "core/preloadorder.h"
#include "tests/support/scriptedsource.h"

#include <QTest>

#include <deque>

using namespace zrnomat;
using zrnomat::testing::ScriptedSource;

using Order = std::vector<int>;
// Checks the order PreloadOrder puts the photographs in, with no application object. Each case
// scripts the game's draws, starts a game, may answer some questions rightly, and compares the
// whole order, not only its start. The metatype declaration lets QTest carry that order in a data
// column.
Q_DECLARE_METATYPE(Order)

namespace {

// Later species hold fewer bytes, so "cheapest first" and catalogue order
// disagree everywhere.
std::int64_t FallingBytes(int item)
{
    // With the 13 items of the expected orders, item 0 costs 13 × 1000 = 13000 bytes and item 12
    // costs 1000.
    return (kItemCount - item) * 1000;
}

}  // namespace

class TestPreloadOrder : public QObject {
    Q_OBJECT

private slots:
    void order_data();
    void order();
    void equalSizesKeepCatalogueOrder();
};

void TestPreloadOrder::order_data()
{
    QTest::addColumn<int>("rightAnswers");
    QTest::addColumn<Order>("expected");

    // Draws ahead: 5, then 7, then 3, then counting up from 0.
    QTest::newRow("fresh game: the drawn item, the unasked cheapest first, the one on show last")
        << 0 << Order{5, 12, 11, 10, 9, 8, 7, 6, 4, 3, 2, 1, 0};
    QTest::newRow("mid game: asked ones after the unasked, the one on show after them")
        << 2 << Order{3, 12, 11, 10, 9, 8, 6, 4, 2, 1, 5, 0, 7};
    QTest::newRow("last question: nothing drawn, the one on show last")
        << 12 << Order{11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 12};
}

void TestPreloadOrder::order()
{
    QFETCH(int, rightAnswers);
    QFETCH(Order, expected);

    TGameState game(std::make_unique<ScriptedSource>(std::deque<int>{5, 7, 3}));
    game.NewGame();
    for (int press = 0; press < rightAnswers; ++press) {
        // Naming the item on show moves the game on. After two presses 0 and 5 are asked, 7 is on
        // show and 3 is drawn; 5 at 8000 bytes then precedes 0 at 13000.
        game.Press(std::string(ItemNames[static_cast<size_t>(game.CurrentItem())]), {});
    }
    QCOMPARE(PreloadOrder(game, FallingBytes), expected);
}

void TestPreloadOrder::equalSizesKeepCatalogueOrder()
{
    TGameState game(std::make_unique<ScriptedSource>(std::deque<int>{9}));
    game.NewGame();
    QCOMPARE(PreloadOrder(game, [](int) { return std::int64_t{0}; }),
             (Order{9, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 0}));
}

QTEST_APPLESS_MAIN(TestPreloadOrder)
#include "tst_preloadorder.moc"
