// lexdrill-test: time-zones
#include "services/sm2_algorithm.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// Restores the real clock when the test leaves scope, even after a failed ASSERT, so a fixed time
// cannot leak into the next test.
struct ClockGuard
{
    ~ClockGuard() { Clock::resetForTests(); }
};

// The time is read in the process's local zone, so the daylight-saving cases below depend on the
// zone the tests run in.
QDateTime localAt(int y, int m, int d, int h, int min)
{
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime);
}

struct GradeCase
{
    const char *name;
    int interval, repetitions, grade;
    double easeFactor;
    int wantRepetitions, wantInterval;
    double wantEaseFactor;
};

// From the rows: grades 1 and 2 reset repetitions to 0 with an interval equal to the grade; the
// ease factor is clamped, 1.5 forgotten gives 1.3, and a stored 5.0 gives 3.2 for any grade; grade
// 3 uses the updated ease, 10 × 2.36 = 23.6 → 24.
const GradeCase kGradeCases[] = {
    {"new word forgotten", 0, 0, 1, 2.5, 0, 1, 1.96},
    {"new word vague", 0, 0, 2, 2.5, 0, 2, 2.18},
    {"new word pass without bonus", 0, 0, 3, 2.5, 1, 1, 2.36},
    {"second pass without bonus", 1, 1, 3, 2.5, 2, 4, 2.36},
    {"forgotten clamps at the floor", 5, 3, 1, 1.5, 0, 1, 1.3},
    {"best grade keeps the ceiling", 10, 3, 4, 3.2, 4, 37, 3.2},
    {"stored ease above the ceiling, best grade", 2, 1, 4, 5.0, 2, 7, 3.2},
    {"stored ease above the ceiling, forgotten", 2, 1, 1, 5.0, 0, 1, 3.2},
    {"stored ease above the ceiling, vague", 2, 1, 2, 5.0, 0, 2, 3.2},
    {"pass grade uses the plain ease factor", 10, 3, 3, 2.5, 4, 24, 2.36},
    {"20.125 rounds down", 7, 2, 4, 2.5, 3, 20, 2.5},
    {"exact half rounds up", 20, 3, 4, 2.5, 4, 58, 2.5},
    {"failed grade resets a long streak", 167, 5, 2, 2.5, 0, 2, 2.18},
};

} // namespace

// now is fixed because calculate also sets nextReview from the clock, though this test checks only
// the numbers.
TEST(SM2Algorithm, GradeTable)
{
    ClockGuard guard;
    Clock::setNowForTests(localAt(2025, 3, 7, 14, 5));
    for (const GradeCase &c : kGradeCases) {
        SCOPED_TRACE(c.name);
        const SM2Result r =
            SM2Algorithm::calculate(c.interval, c.repetitions, c.grade, c.easeFactor);
        EXPECT_EQ(r.repetitions, c.wantRepetitions);
        EXPECT_EQ(r.interval, c.wantInterval);
        EXPECT_NEAR(r.easeFactor, c.wantEaseFactor, 1e-9);
        // Checked on every row, so the bounds hold even when the stored ease started outside them.
        EXPECT_LE(r.easeFactor, SM2Algorithm::kMaxEaseFactor);
        EXPECT_GE(r.easeFactor, SM2Algorithm::kMinEaseFactor);
    }
}

TEST(SM2Algorithm, NewWordGradedBestFiveTimes)
{
    ClockGuard guard;
    Clock::setNowForTests(localAt(2025, 3, 7, 9, 0));
    // The steps 7 → 20 and 20 → 58 match the table rows on rounding, and 167 is the streak that
    // the last row resets.
    const int wantIntervals[] = {2, 7, 20, 58, 167};
    int interval = 0;
    int repetitions = 0;
    double easeFactor = 2.5;
    for (int i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const SM2Result r = SM2Algorithm::calculate(interval, repetitions, 4, easeFactor);
        EXPECT_EQ(r.repetitions, i + 1);
        EXPECT_EQ(r.interval, wantIntervals[i]);
        EXPECT_DOUBLE_EQ(r.easeFactor, 2.5);
        interval = r.interval;
        repetitions = r.repetitions;
        easeFactor = r.easeFactor;
    }
}

// A long run of best grades would grow the interval without bound: past the
// year 9999 the due date's text no longer sorts or reads back, and a huge
// previous interval overflowed the integer.
TEST(SM2Algorithm, IntervalStopsAtTheCeiling)
{
    ClockGuard guard;
    Clock::setNowForTests(localAt(2025, 3, 7, 9, 0));
    int interval = 0;
    int repetitions = 0;
    double easeFactor = 3.2;
    // Starting at the ease ceiling, thirty best grades must reach 36500 days and stay there.
    for (int i = 0; i < 30; ++i) {
        const SM2Result r = SM2Algorithm::calculate(interval, repetitions, 4, easeFactor);
        interval = r.interval;
        repetitions = r.repetitions;
        ASSERT_LE(interval, 36500) << i;
        // Four year digits: the text sorts with every other stored date.
        ASSERT_EQ(DateTimeText::toLocalIso(r.nextReview).indexOf(QLatin1Char('-')), 4) << i;
    }
    EXPECT_EQ(interval, 36500);

    const struct
    {
        int previousInterval, grade;
        double easeFactor;
        int want;
    } cases[] = {
        {36500, 4, 3.2, 36500},
        {std::numeric_limits<int>::max(), 4, 3.2, 36500},
        {std::numeric_limits<int>::max(), 3, 1.3, 36500},
        {30000, 3, 1.3, 36500},
        {20000, 3, 1.5, 27200}, // below the ceiling: unchanged
    };
    for (const auto &c : cases) {
        const SM2Result r = SM2Algorithm::calculate(c.previousInterval, 5, c.grade, c.easeFactor);
        EXPECT_EQ(r.interval, c.want) << c.previousInterval;
        // The due date is the fixed day plus the interval, even 36500 days out.
        EXPECT_EQ(r.nextReview.date(), QDate(2025, 3, 7).addDays(r.interval));
    }
}

// The due date is a local midnight n calendar days after the day of the
// grade, whatever the time of day and across daylight saving changes (the
// dates below are the 2024 changes in America/New_York).
TEST(SM2Algorithm, NextReviewIsLocalMidnightOfTheDueDay)
{
    struct Case
    {
        const char *name;
        QDateTime gradedAt;
        int interval, repetitions, grade;
        QDate wantDate;
    };
    // The best grade on a new word gives 2 days and grade 1 gives 1; with interval 2 and one
    // repetition, the best grade gives 7 days, March 9 → 16.
    const Case cases[] = {
        {"late evening", localAt(2025, 3, 7, 23, 59), 0, 0, 4, QDate(2025, 3, 9)},
        {"just after midnight", localAt(2025, 3, 8, 0, 1), 0, 0, 4, QDate(2025, 3, 10)},
        {"across the year end", localAt(2024, 12, 31, 12, 0), 0, 0, 1, QDate(2025, 1, 1)},
        {"night before spring forward", localAt(2024, 3, 9, 23, 30), 0, 0, 1, QDate(2024, 3, 10)},
        {"spring forward week", localAt(2024, 3, 9, 23, 30), 2, 1, 4, QDate(2024, 3, 16)},
        {"day of fall back", localAt(2024, 11, 3, 0, 30), 0, 0, 1, QDate(2024, 11, 4)},
        {"night before fall back", localAt(2024, 11, 2, 23, 30), 0, 0, 2, QDate(2024, 11, 4)},
    };
    ClockGuard guard;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Clock::setNowForTests(c.gradedAt);
        const SM2Result r = SM2Algorithm::calculate(c.interval, c.repetitions, c.grade, 2.5);
        // Comparing text shows the wall-clock time is exactly midnight, milliseconds included,
        // which would not hold if a fixed number of hours were added across a daylight-saving
        // change.
        EXPECT_EQ(
            DateTimeText::toLocalIso(r.nextReview).toStdString(),
            (DateTimeText::dayText(c.wantDate) + QStringLiteral("T00:00:00.000")).toStdString());
    }
}
