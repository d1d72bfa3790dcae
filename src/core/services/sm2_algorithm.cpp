#include "services/sm2_algorithm.h"

#include "utils/clock.h"

#include <algorithm>
#include <cmath>

SM2Result SM2Algorithm::calculate(int previousInterval, int previousRepetitions, int grade,
                                  double previousEaseFactor)
{
    const double d = 5.0 - grade;
    double easeFactor = previousEaseFactor + (0.1 - d * (0.02 * d + 0.08));
    if (easeFactor < kMinEaseFactor)
        easeFactor = kMinEaseFactor;
    else if (easeFactor > kMaxEaseFactor)
        easeFactor = kMaxEaseFactor;

    SM2Result result;
    result.easeFactor = easeFactor;
    if (grade < 3) {
        result.repetitions = 0;
        result.interval = grade == 1 ? 1 : 2;
    } else {
        result.repetitions = previousRepetitions + 1;
        if (previousRepetitions == 0) {
            result.interval = grade == 4 ? 2 : 1;
        } else if (previousRepetitions == 1) {
            result.interval = grade == 4 ? 7 : 4;
        } else {
            const double multiplier = grade == 4 ? kBestGradeBonus * easeFactor : easeFactor;
            // std::round takes halves away from zero: 57.5 days become 58.
            // Capped before the cast: a long streak grows without bound,
            // would overflow the integer and, long before that, give due
            // dates past the year 9999 that no longer sort as text.
            const double days = std::round(static_cast<double>(previousInterval) * multiplier);
            result.interval =
                std::isnan(days)
                    ? kMaxIntervalDays
                    : static_cast<int>(std::clamp(days, 0.0, double(kMaxIntervalDays)));
        }
    }

    // Counted in calendar days rather than 24-hour steps: across a daylight
    // saving change a 24-hour step can land on the same or the second next
    // date, and an interval of n must mean "due n days after today".
    const QDate dueDate = Clock::now().date().addDays(result.interval);
    result.nextReview = dueDate.startOfDay();
    return result;
}
