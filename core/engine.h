// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace zrnomat {

enum class TDifficulty { dfBeginner, dfAdvanced };

enum class TGamePhase { gpAnswer, gpNext, gpGameOver };

// The answer button's caption for each phase.
const char* PhaseCaption(TGamePhase phase);

// Supplies the draws for the next question: uniformly distributed integers
// 0-12. Reseed() is called once before each draw, Next() once per attempt.
// A question's item is drawn while the question before it is on show.
class TItemSource {
public:
    virtual ~TItemSource() = default;
    virtual void Reseed() = 0;
    virtual int Next() = 0;
};

// The production source: a standard engine reseeded from the high-resolution
// clock before each draw.
class TClockItemSource final : public TItemSource {
public:
    void Reseed() override;
    int Next() override;

private:
    std::mt19937 engine_;
    std::uniform_int_distribution<int> distribution_{0, 12};
};

struct TPressOutcome {
    enum class Kind { NextQuestion, Corrected, GameOver };

    Kind kind = Kind::NextQuestion;
    std::string questionText;  // NextQuestion, GameOver (question 1 of the next game)
    std::string correctName;   // Corrected
    std::string tallyText;     // Corrected
    std::string scoreText;     // GameOver
};

class TGameState {
public:
    static constexpr int kGameLength = 13;
    static constexpr int kAskedCapacity = 1001;

    explicit TGameState(std::unique_ptr<TItemSource> source = std::make_unique<TClockItemSource>());

    // Prepares question 1 of a fresh game; returns its question-number text.
    std::string NewGame();

    // Texts are UTF-8 and compared byte for byte; callers hand typed text
    // over in NFC so that composed and decomposed input are the same bytes.
    TPressOutcome Press(const std::string& listText, const std::string& typedText);

    void SetDifficulty(TDifficulty difficulty) { difficulty_ = difficulty; }

    int CurrentItem() const { return currentItem_; }
    // The item the next question will ask, drawn when the current question
    // was prepared and kept from the player until the press reveals it, so
    // its photographs can be decoded first; -1 on the last question.
    int NextItem() const { return nextItem_; }
    int AskedCount() const { return askedCount_; }
    int ErrorCount() const { return errorCount_; }
    TGamePhase Phase() const { return phase_; }
    TDifficulty Difficulty() const { return difficulty_; }
    int AskedItem(int question) const { return asked_.at(static_cast<size_t>(question)); }
    // Whether `item` was asked in this game, the question on show included.
    bool WasAsked(int item) const;

private:
    void DrawAhead();
    void RevealNextItem();
    std::string QuestionText() const;
    std::string TallyText() const;
    std::string ScoreText() const;
    TPressOutcome Correct(std::string_view name, TGamePhase phase);
    TPressOutcome EndGame();

    std::unique_ptr<TItemSource> source_;
    int currentItem_ = 0;
    int nextItem_ = -1;
    std::array<int, kAskedCapacity> asked_{};
    int askedCount_ = 0;
    int errorCount_ = 0;
    TDifficulty difficulty_ = TDifficulty::dfBeginner;
    TGamePhase phase_ = TGamePhase::gpAnswer;
};

}  // namespace zrnomat
