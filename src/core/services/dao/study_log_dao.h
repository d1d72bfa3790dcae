#pragma once

#include "models/word_models.h"

#include <QList>

namespace SQLite {
class Database;
}

// Study-log queries that need more than one statement. Runs inside a job of
// the store on the connection DbService hands it.
class StudyLogDao
{
public:
    StudyLogDao() = default;

    static constexpr int kHeatmapDays = 30;

    // The last 30 local days, oldest first, the last being today; a day
    // without a log row has all counts 0.
    QList<DailyStudyActivity> getStudyHeatmapData(SQLite::Database &db) const;
};
