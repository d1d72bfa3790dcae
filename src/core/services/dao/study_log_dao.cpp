#include "services/dao/study_log_dao.h"

#include "services/db_rows.h"
#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QVarLengthArray>

#include <sqlite3.h>

QList<DailyStudyActivity> StudyLogDao::getStudyHeatmapData(SQLite::Database &db) const
{
    // Calendar days rather than 24-hour steps back from now: across a
    // daylight saving change a 24-hour step can skip a day or repeat one.
    const QDate today = Clock::now().date();
    const QDate first = today.addDays(-(kHeatmapDays - 1));

    const QByteArray firstText = DateTimeText::dayText(first).toUtf8();
    DbRows::RawStatement query(db, "SELECT date, new_words_count, review_words_count, "
                                   "study_duration_seconds FROM study_logs "
                                   "WHERE date >= ? ORDER BY date ASC");
    query.bind(1, firstText);
    sqlite3_stmt *stmt = query.handle();
    // At most 30 rows (more only with dates in the future): a flat list
    // searched per day costs less than a hash here.
    QVarLengthArray<DailyStudyActivity, kHeatmapDays> rows;
    while (query.step()) {
        DailyStudyActivity &day = rows.emplace_back();
        day.date = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(stmt, 0)),
                                     sqlite3_column_bytes(stmt, 0));
        // NULL counts read as 0.
        day.newWordsCount = sqlite3_column_int(stmt, 1);
        day.reviewWordsCount = sqlite3_column_int(stmt, 2);
        day.studyDurationSeconds = sqlite3_column_int(stmt, 3);
    }

    QList<DailyStudyActivity> days;
    days.reserve(kHeatmapDays);
    for (int i = 0; i < kHeatmapDays; ++i) {
        DailyStudyActivity &day = days.emplace_back();
        day.date = DateTimeText::dayText(first.addDays(i));
        for (const DailyStudyActivity &row : rows) {
            if (row.date == day.date) {
                day = row;
                break;
            }
        }
    }
    return days;
}
