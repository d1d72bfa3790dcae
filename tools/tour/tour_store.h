#pragma once

#include "services/app_provider.h"
#include "services/db_service.h"
#include "tour/tour_stage.h"

#include <QCoroTask>
#include <QList>
#include <QString>

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <cstdio>
#include <exception>

// Seeding helpers for the scenes: a scene shows what the store holds, so it
// writes its situation there first.
namespace TourStore {

// Runs a store job and waits for it; a failure is reported and the scene
// goes on with what is there.
template <typename Job> void onStore(Job job)
{
    auto wrapped = [job = std::move(job)](SQLite::Database &db) {
        try {
            job(db);
            return QString();
        } catch (const std::exception &error) {
            return QString::fromUtf8(error.what());
        }
    };
    const QString failure = QCoro::waitFor(DbService::instance().run(std::move(wrapped)));
    if (!failure.isEmpty())
        std::fprintf(stderr, "tour: seeding failed: %s\n", qPrintable(failure));
}

// The ids of the book's first words, in book order.
inline QList<qint64> firstWordIds(SQLite::Database &db, qint64 bookId, int count)
{
    SQLite::Statement pick(db, "SELECT id FROM words WHERE book_id = ? "
                               "ORDER BY order_index LIMIT ?");
    pick.bind(1, static_cast<int64_t>(bookId));
    pick.bind(2, count);
    QList<qint64> ids;
    while (pick.executeStep())
        ids.append(pick.getColumn(0).getInt64());
    return ids;
}

inline qint64 currentBookId(TourStage &stage)
{
    const auto &book = stage.localApp().currentBook();
    return book ? book->id : 0;
}

} // namespace TourStore
