/*
 * Merges the day's new words and review words into one session list, in the order named by the
 * setting.
 */
#include "services/study_order.h"

#include <cmath>

QList<LocalWord> StudyOrder::arrange(const QList<LocalWord> &newWords,
                                     const QList<LocalWord> &reviews, const QString &order)
{
    if (order == kNewFirst)
        return newWords + reviews;
    if (order == kReviewFirst)
        return reviews + newWords;

    QList<LocalWord> session;
    session.reserve(newWords.size() + reviews.size());
    // Example: 7 reviews and 2 new words give every = ceil(7/3) = 3, so the new words follow
    // reviews 3 and 6.
    const auto every = static_cast<qsizetype>(
        std::ceil(static_cast<double>(reviews.size()) / static_cast<double>(newWords.size() + 1)));
    qsizetype nextNew = 0;
    for (qsizetype i = 0; i < reviews.size(); ++i) {
        session.append(reviews.at(i));
        if ((i + 1) % every == 0 && nextNew < newWords.size())
            session.append(newWords.at(nextNew++));
    }
    for (; nextNew < newWords.size(); ++nextNew)
        session.append(newWords.at(nextNew));
    return session;
}
