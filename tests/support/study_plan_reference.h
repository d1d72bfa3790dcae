#pragma once

#include "models/study_plan_snapshot.h"

#include <QString>

namespace SQLite {
class Database;
}

// The day's plan read with the plain statements, one query per step and no
// index of our own in mind, for checking the store's own reads against it.
// Runs inside a transaction it rolls back, so the store is left as it was
// and the real assembly can run afterwards on the same state. The review
// and learned-word lists come in id order (their order is not part of the
// plan); the new words in queue order.
namespace StudyPlanReference {

StudyPlanSnapshot read(SQLite::Database &db, qint64 bookId, const QString &day, int dailyLimit,
                       int topUpTarget);

// The same ordering for lists read elsewhere.
QList<LocalWord> byId(QList<LocalWord> words);

} // namespace StudyPlanReference
