// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/engine.h"

#include "core/catalogue.h"

#include <chrono>

namespace zrnomat {

// Returns string literals, which callers need not free.
const char* PhaseCaption(TGamePhase phase)
{
    switch (phase) {
    case TGamePhase::gpAnswer:
        return "OK";
    case TGamePhase::gpNext:
        return "NEXT";
    case TGamePhase::gpGameOver:
        return "Start page";
    }
    return "OK";
}

void TClockItemSource::Reseed()
{
    const auto ticks = std::chrono::high_resolution_clock::now().time_since_epoch().count();
    engine_.seed(static_cast<std::mt19937::result_type>(ticks));
    // Drops anything the distribution may have kept from earlier draws, so the next number depends
    // on the new seed alone.
    distribution_.reset();
}

int TClockItemSource::Next()
{
    return distribution_(engine_);
}

TGameState::TGameState(std::unique_ptr<TItemSource> source) : source_(std::move(source))
{
}

// Question 1 is always item 0. It is recorded as asked before DrawAhead runs, so it cannot be
// drawn again. The difficulty is kept.
std::string TGameState::NewGame()
{
    askedCount_ = 0;
    errorCount_ = 0;
    asked_.fill(0);
    currentItem_ = 0;
    phase_ = TGamePhase::gpAnswer;
    asked_[static_cast<size_t>(askedCount_)] = currentItem_;
    askedCount_ = 1;
    DrawAhead();
    return QuestionText();
}

TPressOutcome TGameState::Press(const std::string& listText, const std::string& typedText)
{
    const std::string_view name = ItemNames[static_cast<size_t>(currentItem_)];
    // An empty text never equals a name: every name is non-empty.
    const bool right = listText == name || typedText == name;

    // The last question was answered wrongly and its correction shown, so this press ends the game
    // whatever the texts say.
    if (phase_ == TGamePhase::gpGameOver) {
        return EndGame();
    }

    // No item is left to reveal on question 13, so this must come before the branch that calls
    // RevealNextItem.
    if (askedCount_ == kGameLength) {
        if (right || phase_ == TGamePhase::gpNext) {
            return EndGame();
        }
        return Correct(name, TGamePhase::gpGameOver);
    }

    // After a correction any press moves on, even with a wrong text, so a question counts at most
    // one error.
    if (right || phase_ == TGamePhase::gpNext) {
        phase_ = TGamePhase::gpAnswer;
        RevealNextItem();
        TPressOutcome outcome;
        outcome.kind = TPressOutcome::Kind::NextQuestion;
        outcome.questionText = QuestionText();
        return outcome;
    }

    return Correct(name, TGamePhase::gpNext);
}

TPressOutcome TGameState::Correct(std::string_view name, TGamePhase phase)
{
    ++errorCount_;
    phase_ = phase;
    TPressOutcome outcome;
    outcome.kind = TPressOutcome::Kind::Corrected;
    outcome.correctName = std::string(name);
    outcome.tallyText = TallyText();
    return outcome;
}

// The same draw as at the press, only sooner: the items asked so far are
// exactly those asked when the press comes.
void TGameState::DrawAhead()
{
    nextItem_ = -1;
    // With all 13 items asked, the loop below would never find a free one.
    if (askedCount_ >= kGameLength) {
        return;
    }
    source_->Reseed();
    int item = 0;
    // Repeats until an item comes up that was not asked. Fewer than 13 are taken here, so one is
    // free.
    do {
        item = source_->Next();
    } while (item < 0 || item > 12 || WasAsked(item));
    nextItem_ = item;
}

void TGameState::RevealNextItem()
{
    // nextItem_ has to be taken over before DrawAhead replaces it.
    currentItem_ = nextItem_;
    asked_[static_cast<size_t>(askedCount_)] = currentItem_;
    ++askedCount_;
    DrawAhead();
}

bool TGameState::WasAsked(int item) const
{
    for (int n = 0; n < askedCount_; ++n) {
        if (asked_[static_cast<size_t>(n)] == item) {
            return true;
        }
    }
    return false;
}

std::string TGameState::QuestionText() const
{
    return std::to_string(askedCount_) + ". ";
}

std::string TGameState::TallyText() const
{
    return " Chyb: " + std::to_string(errorCount_) + "/" + std::to_string(askedCount_) + " ";
}

// Errors come first, so two mistakes in a full game read "2 / 13".
std::string TGameState::ScoreText() const
{
    const char* prefix = difficulty_ == TDifficulty::dfBeginner ? "Začátečník: Skore: " : "Pokročilý: Skore: ";
    return prefix + std::to_string(errorCount_) + " / " + std::to_string(askedCount_);
}

TPressOutcome TGameState::EndGame()
{
    TPressOutcome outcome;
    outcome.kind = TPressOutcome::Kind::GameOver;
    // The score is built before NewGame sets both counters back.
    outcome.scoreText = ScoreText();
    outcome.questionText = NewGame();
    return outcome;
}

}  // namespace zrnomat
