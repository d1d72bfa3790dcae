#pragma once

#include <QDateTime>

// The schedule of a word after one grade.
struct SM2Result
{
    int repetitions = 0;     // consecutive successful reviews after this grade
    int interval = 0;        // days until the next review
    double easeFactor = 2.5; // 1.3 to 3.2
    QDateTime nextReview;    // local midnight at the start of the day the word is due

    bool operator==(const SM2Result &) const = default;
};

// SM-2 variant with shorter first intervals and a bonus for the best grade.
// Pure apart from reading Clock::now() for the due date.
class SM2Algorithm
{
public:
    static constexpr double kMinEaseFactor = 1.3;
    static constexpr double kMaxEaseFactor = 3.2;
    static constexpr double kBestGradeBonus = 1.15;
    // About a hundred years: no review is ever scheduled further ahead.
    static constexpr int kMaxIntervalDays = 36500;

    static SM2Result calculate(int previousInterval, int previousRepetitions, int grade,
                               double previousEaseFactor);
};
