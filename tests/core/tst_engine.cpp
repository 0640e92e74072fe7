// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/catalogue.h"
#include "core/engine.h"
#include "tests/support/scriptedsource.h"

#include <QTest>

#include <deque>
#include <set>

using namespace zrnomat;
using zrnomat::testing::ScriptedSource;

namespace {

// Drives a game press by press with a scripted source of item numbers, so the order of the
// questions can be laid down beforehand. MakeGame hands the script to a new game and starts it; a
// test then calls Press with the list text and the typed text and compares the outcome with what
// the game reports. A right answer brings the next question, a wrong one a correction that takes
// another press to leave, and question 13 leads to the score. The reseed counter lives in the test
// and is updated during play, so it is declared before the game.
TGameState MakeGame(std::deque<int> draws, int* reseeds = nullptr)
{
    TGameState game(std::make_unique<ScriptedSource>(std::move(draws), reseeds));
    game.NewGame();
    return game;
}

// The item must be a valid index, 0 to 12; a negative number would turn into a huge one in the
// cast.
std::string NameOf(int item)
{
    return std::string(ItemNames[static_cast<size_t>(item)]);
}

// Gives the right answer to the question on show. Used as an argument of Press it is worked out
// before the call, so it still belongs to the question being answered.
std::string CurrentName(const TGameState& game)
{
    return NameOf(game.CurrentItem());
}

}  // namespace

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    void phaseCaptions();
    void freshGameAsksItemZero();
    void drawsSkipRepeatsAndItemZero();
    void thirteenRightAnswersAskEveryItemOnce();
    void drawnAheadItemIsWhatThePressReveals();
    void judging_data();
    void judging();
    void correctionShowsNameAndTally();
    void pressAfterCorrectionMovesOnWithoutJudging();
    void wrongAnswersAtThreeAndThirteen();
    void rightLastAnswerEndsGame_data();
    void rightLastAnswerEndsGame();
    void clockSourceStaysInRange();
};

void TestEngine::phaseCaptions()
{
    QCOMPARE(PhaseCaption(TGamePhase::gpAnswer), "OK");
    QCOMPARE(PhaseCaption(TGamePhase::gpNext), "NEXT");
    QCOMPARE(PhaseCaption(TGamePhase::gpGameOver), "Start page");
}

void TestEngine::freshGameAsksItemZero()
{
    int reseeds = 0;
    // Built without MakeGame because the text returned by NewGame is itself under test, and
    // MakeGame drops it.
    TGameState game(std::make_unique<ScriptedSource>(std::deque<int>{}, &reseeds));
    QCOMPARE(game.NewGame(), std::string("1. "));
    QCOMPARE(game.CurrentItem(), 0);
    QCOMPARE(game.AskedCount(), 1);
    QCOMPARE(game.ErrorCount(), 0);
    QCOMPARE(game.Phase(), TGamePhase::gpAnswer);
    QCOMPARE(game.Difficulty(), TDifficulty::dfBeginner);
    // The first question is never drawn; the second is, at once, and stays hidden.
    QCOMPARE(reseeds, 1);
    // A slot not asked yet reads 0, which is also a valid item; AskedCount tells the two apart.
    QCOMPARE(game.AskedItem(1), 0);
}

void TestEngine::drawsSkipRepeatsAndItemZero()
{
    int reseeds = 0;
    // NewGame rejects 0 and keeps 5 for question 2. The first press shows 5 and, drawing for
    // question 3, rejects 0, 5, 13 and -1 before it keeps 7.
    TGameState game = MakeGame({0, 5, 0, 5, 13, -1, 7}, &reseeds);

    TPressOutcome outcome = game.Press(CurrentName(game), "");
    QCOMPARE(outcome.kind, TPressOutcome::Kind::NextQuestion);
    QCOMPARE(outcome.questionText, std::string("2. "));
    QCOMPARE(game.CurrentItem(), 5);

    // The first answer came as list text, this one comes as typed text; either place is enough.
    outcome = game.Press("", CurrentName(game));
    QCOMPARE(outcome.kind, TPressOutcome::Kind::NextQuestion);
    QCOMPARE(outcome.questionText, std::string("3. "));
    QCOMPARE(game.CurrentItem(), 7);  // 0 and 5 were asked, 13 and -1 are out of range
    QCOMPARE(game.AskedItem(0), 0);
    QCOMPARE(game.AskedItem(1), 5);
    QCOMPARE(game.AskedItem(2), 7);
    // Question 4 is drawn by now but not asked, so its slot still reads 0.
    QCOMPARE(game.AskedItem(3), 0);
    QCOMPARE(reseeds, 3);  // once per draw, not per attempt; question 4 is drawn already
}

void TestEngine::thirteenRightAnswersAskEveryItemOnce()
{
    // Fifteen draws for twelve questions: the second 12, the second 3 and the 0 are rejected, and
    // the rest are the items 1 to 12 once each.
    TGameState game = MakeGame({12, 12, 11, 3, 3, 1, 0, 2, 4, 6, 5, 8, 7, 9, 10});
    std::set<int> seen = {game.CurrentItem()};
    for (int question = 2; question <= 13; ++question) {
        const TPressOutcome outcome = game.Press(CurrentName(game), "");
        QCOMPARE(outcome.kind, TPressOutcome::Kind::NextQuestion);
        QCOMPARE(outcome.questionText, std::to_string(question) + ". ");
        // insert reports false in second when the item was already in the set.
        QVERIFY2(seen.insert(game.CurrentItem()).second, "an item was asked twice");
    }
    QCOMPARE(seen.size(), size_t{13});
    QCOMPARE(game.AskedCount(), 13);

    // The right answer to question 13 ends the game in this one press, with no further question
    // shown.
    const TPressOutcome last = game.Press(CurrentName(game), "");
    QCOMPARE(last.kind, TPressOutcome::Kind::GameOver);
    // The score counts errors, so a faultless game gives 0, not 13.
    QCOMPARE(last.scoreText, std::string("Začátečník: Skore: 0 / 13"));
}

// Whatever the answers, the press reveals the item drawn while the question
// before it was on show, a correction draws nothing, and the last question
// has nothing drawn after it; the next game draws its second question anew.
void TestEngine::drawnAheadItemIsWhatThePressReveals()
{
    int reseeds = 0;
    // The first game uses up the numbers to the 10: twelve kept, the second 4 and the 0 rejected.
    // The 6 after it becomes question 2 of the second game.
    TGameState game = MakeGame({4, 4, 9, 0, 2, 11, 6, 1, 12, 3, 5, 8, 7, 10, 6, 3}, &reseeds);
    // The second round calls no NewGame; the press that ended the first round must have left a
    // game ready to play.
    for (int round = 0; round < 2; ++round) {
        QCOMPARE(game.CurrentItem(), 0);
        for (int question = 1; question < 13; ++question) {
            // Read before the press, since it is the value that the press must then show.
            const int ahead = game.NextItem();
            QVERIFY(ahead >= 0 && ahead <= 12);
            for (int asked = 0; asked < game.AskedCount(); ++asked) {
                QVERIFY2(game.AskedItem(asked) != ahead, "an asked item was drawn ahead");
            }
            const int drawn = reseeds;
            // Questions 3, 6, 9 and 12 are answered wrong first, so both ways to the next question
            // are covered.
            if (question % 3 == 0) {
                QCOMPARE(game.Press("", "špatně").kind, TPressOutcome::Kind::Corrected);
                QCOMPARE(game.NextItem(), ahead);
                QCOMPARE(reseeds, drawn);
                QCOMPARE(game.Press("", "").kind, TPressOutcome::Kind::NextQuestion);
            } else {
                QCOMPARE(game.Press(CurrentName(game), "").kind, TPressOutcome::Kind::NextQuestion);
            }
            QCOMPARE(game.CurrentItem(), ahead);
            // Slots count from 0, so after leaving question number n the new item sits in slot n.
            QCOMPARE(game.AskedItem(question), ahead);
        }
        // On question 13 nothing is drawn ahead, and -1 says so; 0 could not, being an item.
        QCOMPARE(game.NextItem(), -1);
        const int drawn = reseeds;
        QCOMPARE(game.Press(CurrentName(game), "").kind, TPressOutcome::Kind::GameOver);
        // The one extra reseed belongs to question 2 of the next game.
        QCOMPARE(reseeds, drawn + 1);
        QCOMPARE(game.AskedCount(), 1);
    }
}

// Rows of test data stay a row a line.
// clang-format off
void TestEngine::judging_data()
{
    QTest::addColumn<int>("item");
    QTest::addColumn<QString>("listText");
    QTest::addColumn<QString>("typedText");
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<bool>("right");

    QTest::newRow("list right, beginner") << 3 << "Oves" << "" << false << true;
    QTest::newRow("typed right, beginner") << 3 << "" << "Oves" << false << true;
    QTest::newRow("list right, advanced") << 3 << "Oves" << "" << true << true;
    QTest::newRow("typed right, advanced") << 3 << "" << "Oves" << true << true;
    // A wrong text in one place does not spoil a right one in the other.
    QTest::newRow("either text right") << 3 << "Proso" << "Oves" << true << true;
    QTest::newRow("lower case") << 3 << "" << "oves" << true << false;
    QTest::newRow("trailing blank") << 3 << "" << "Oves " << true << false;
    QTest::newRow("leading blank") << 3 << " Oves" << "" << false << false;
    QTest::newRow("other species") << 3 << "Proso" << "Žito seté" << false << false;
    QTest::newRow("nothing at all") << 3 << "" << "" << false << false;
    QTest::newRow("missing hacek") << 0 << "" << "Cirok" << true << false;
    QTest::newRow("precomposed hacek") << 0 << "" << "Čirok" << true << true;
    // The same letter on screen but other bytes: C and U+030C are 43 CC 8C in UTF-8, while the Č
    // of the table is C4 8C. The core compares without normalising, so this answer is wrong.
    QTest::newRow("decomposed hacek reaches the core unnormalised")
        << 0 << "" << QString::fromUtf8("C\u030Cirok") << true << false;
    QTest::newRow("two spaces inside") << 7 << "Žito  seté" << "" << false << false;
}
// clang-format on

void TestEngine::judging()
{
    QFETCH(int, item);
    QFETCH(QString, listText);
    QFETCH(QString, typedText);
    QFETCH(bool, advanced);
    QFETCH(bool, right);

    // Item 0 is question 1; any other item is drawn as question 2.
    TGameState game = MakeGame({item});
    // A right answer to question 1 leaves the error count at 0, which the checks below rely on.
    if (item != 0) {
        game.Press(NameOf(0), "");
    }
    QCOMPARE(game.CurrentItem(), item);
    // Set after the game has started; the choice must not change what counts as right.
    game.SetDifficulty(advanced ? TDifficulty::dfAdvanced : TDifficulty::dfBeginner);

    const int questionsBefore = game.AskedCount();
    // toStdString gives UTF-8, the encoding in which the names are kept.
    const TPressOutcome outcome = game.Press(listText.toStdString(), typedText.toStdString());
    if (right) {
        QCOMPARE(outcome.kind, TPressOutcome::Kind::NextQuestion);
        QCOMPARE(game.ErrorCount(), 0);
        QCOMPARE(game.AskedCount(), questionsBefore + 1);
    } else {
        QCOMPARE(outcome.kind, TPressOutcome::Kind::Corrected);
        QCOMPARE(game.ErrorCount(), 1);
        // A correction keeps the question on show, so the number asked must not grow.
        QCOMPARE(game.AskedCount(), questionsBefore);
        QCOMPARE(game.Phase(), TGamePhase::gpNext);
    }
}

void TestEngine::correctionShowsNameAndTally()
{
    TGameState game = MakeGame({1, 2, 3});
    // Three right answers use up 1, 2 and 3 and stop at question 4, whose item is 3.
    for (int question = 1; question <= 3; ++question) {
        game.Press(CurrentName(game), "");
    }
    QCOMPARE(game.CurrentItem(), 3);
    QCOMPARE(game.AskedCount(), 4);

    const TPressOutcome outcome = game.Press("Proso", "");
    QCOMPARE(outcome.kind, TPressOutcome::Kind::Corrected);
    QCOMPARE(outcome.correctName, std::string("Oves"));
    // One error over four questions asked so far, not over thirteen; the blanks at both ends
    // belong to the text.
    QCOMPARE(outcome.tallyText, std::string(" Chyb: 1/4 "));
    QCOMPARE(game.Phase(), TGamePhase::gpNext);
}

void TestEngine::pressAfterCorrectionMovesOnWithoutJudging()
{
    TGameState game = MakeGame({4});
    QCOMPARE(game.Press("", "").kind, TPressOutcome::Kind::Corrected);
    // Even a wrong text after the correction only moves on.
    const TPressOutcome outcome = game.Press("", "");
    QCOMPARE(outcome.kind, TPressOutcome::Kind::NextQuestion);
    QCOMPARE(outcome.questionText, std::string("2. "));
    QCOMPARE(game.CurrentItem(), 4);
    QCOMPARE(game.ErrorCount(), 1);
    QCOMPARE(game.Phase(), TGamePhase::gpAnswer);
}

void TestEngine::wrongAnswersAtThreeAndThirteen()
{
    TGameState game = MakeGame({});
    game.SetDifficulty(TDifficulty::dfAdvanced);
    std::vector<std::string> tallies;
    for (int question = 1; question <= 13; ++question) {
        QCOMPARE(game.AskedCount(), question);
        // Question 3 is an error in the middle of the game, question 13 one with no question after
        // it; the two corrections lead to different phases.
        if (question == 3 || question == 13) {
            const TPressOutcome outcome = game.Press("", "špatně");
            QCOMPARE(outcome.kind, TPressOutcome::Kind::Corrected);
            // The correction leaves the game on the same item, so CurrentName still gives the
            // answer just missed.
            QCOMPARE(outcome.correctName, CurrentName(game));
            tallies.push_back(outcome.tallyText);
            // After question 13 there is no next question to press for; the game stays in
            // gpGameOver until the press below the loop.
            if (question == 3) {
                QCOMPARE(game.Phase(), TGamePhase::gpNext);
                QCOMPARE(game.Press("", "").kind, TPressOutcome::Kind::NextQuestion);
            }
        } else {
            QCOMPARE(game.Press("", CurrentName(game)).kind, TPressOutcome::Kind::NextQuestion);
        }
    }
    QCOMPARE(tallies, (std::vector<std::string>{" Chyb: 1/3 ", " Chyb: 2/13 "}));
    QCOMPARE(game.Phase(), TGamePhase::gpGameOver);
    QCOMPARE(game.ErrorCount(), 2);

    // The press on "Start page" ends the game whatever the texts say.
    const TPressOutcome over = game.Press(CurrentName(game), CurrentName(game));
    QCOMPARE(over.kind, TPressOutcome::Kind::GameOver);
    QCOMPARE(over.scoreText, std::string("Pokročilý: Skore: 2 / 13"));
    // The outcome of the last press already carries the heading of the next game's first question.
    QCOMPARE(over.questionText, std::string("1. "));

    // The next game is already prepared.
    QCOMPARE(game.AskedCount(), 1);
    QCOMPARE(game.ErrorCount(), 0);
    QCOMPARE(game.CurrentItem(), 0);
    QCOMPARE(game.Phase(), TGamePhase::gpAnswer);
    // Starts at 1 because slot 0 holds item 0 as the first question asked; the other slots must
    // have lost the old game's items.
    for (int n = 1; n < TGameState::kAskedCapacity; ++n) {
        QCOMPARE(game.AskedItem(n), 0);
    }
}

// clang-format off
void TestEngine::rightLastAnswerEndsGame_data()
{
    QTest::addColumn<bool>("advanced");
    QTest::addColumn<QString>("score");
    QTest::newRow("beginner") << false << "Začátečník: Skore: 1 / 13";
    QTest::newRow("advanced") << true << "Pokročilý: Skore: 1 / 13";
}
// clang-format on

void TestEngine::rightLastAnswerEndsGame()
{
    QFETCH(bool, advanced);
    QFETCH(QString, score);

    TGameState game = MakeGame({});
    game.SetDifficulty(advanced ? TDifficulty::dfAdvanced : TDifficulty::dfBeginner);
    // One wrong answer at the start, so that the score has to show 1 and not an untouched 0.
    QCOMPARE(game.Press("", "").kind, TPressOutcome::Kind::Corrected);
    // The first press here only leaves the correction; the others are judged. A failed QCOMPARE
    // returns from the test, so a game that stops moving on cannot loop for ever.
    while (game.AskedCount() < 13) {
        QCOMPARE(game.Press("", CurrentName(game)).kind, TPressOutcome::Kind::NextQuestion);
    }
    const TPressOutcome over = game.Press("", CurrentName(game));
    QCOMPARE(over.kind, TPressOutcome::Kind::GameOver);
    QCOMPARE(QString::fromStdString(over.scoreText), score);
    QCOMPARE(game.CurrentItem(), 0);
}

void TestEngine::clockSourceStaysInRange()
{
    TClockItemSource source;
    std::set<int> values;
    for (int draw = 0; draw < 2000; ++draw) {
        // True at draw 0 too, so the source is seeded before its first number is taken, and twenty
        // times in all.
        if (draw % 100 == 0) {
            source.Reseed();
        }
        const int value = source.Next();
        QVERIFY(value >= 0 && value <= 12);
        values.insert(value);
    }
    // With the range checked above, thirteen different values mean that each of 0 to 12 came up;
    // spread evenly, 2000 draws give each about 154.
    QCOMPARE(values.size(), size_t{13});
}

QTEST_APPLESS_MAIN(TestEngine)
#include "tst_engine.moc"
