#pragma once

#include "models/word_models.h"

#include <QList>
#include <QString>

// The order in which a study session presents the day's words.
namespace StudyOrder {

inline const QString kInterleaved = QStringLiteral("interleaved");
inline const QString kNewFirst = QStringLiteral("new_first");
inline const QString kReviewFirst = QStringLiteral("review_first");

// "new_first": new words, then reviews. "review_first": reviews, then new
// words. Anything else interleaves: the reviews in their order, the next new
// word after every a-th review with a = ceil(|reviews| / (|new| + 1)), and
// the new words left over at the end. Either list alone comes back as is.
QList<LocalWord> arrange(const QList<LocalWord> &newWords, const QList<LocalWord> &reviews,
                         const QString &order);

} // namespace StudyOrder
