#include "services/dao/study_log_dao.h"

#include "utils/clock.h"
#include "utils/date_time_text.h"

#include <QHash>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

QList<DailyStudyActivity> StudyLogDao::getStudyHeatmapData(SQLite::Database &db) const {
    // Calendar days rather than 24-hour steps back from now: across a
    // daylight saving change a 24-hour step can skip a day or repeat one.
    const QDate today = Clock::now().date();
    const QDate first = today.addDays(-(kHeatmapDays - 1));

    SQLite::Statement query(db, "SELECT date, new_words_count, review_words_count, "
                                "study_duration_seconds FROM study_logs "
                                "WHERE date >= ? ORDER BY date ASC");
    query.bind(1, DateTimeText::dayText(first).toStdString());
    QHash<QString, DailyStudyActivity> byDay;
    while (query.executeStep()) {
        DailyStudyActivity day;
        day.date = QString::fromUtf8(query.getColumn(0).getText());
        // NULL counts read as 0.
        day.newWordsCount = query.getColumn(1).getInt();
        day.reviewWordsCount = query.getColumn(2).getInt();
        day.studyDurationSeconds = query.getColumn(3).getInt();
        byDay.insert(day.date, day);
    }

    QList<DailyStudyActivity> days;
    days.reserve(kHeatmapDays);
    for (int i = 0; i < kHeatmapDays; ++i) {
        const QString text = DateTimeText::dayText(first.addDays(i));
        DailyStudyActivity day = byDay.value(text);
        day.date = text;
        days.append(day);
    }
    return days;
}
