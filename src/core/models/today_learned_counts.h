#pragma once

// Words of one book graded on one day: first learned that day, and
// reviewed that day after having been learned earlier.
struct TodayLearnedCounts
{
    int newCount = 0;
    int reviewCount = 0;

    bool operator==(const TodayLearnedCounts &) const = default;
};
