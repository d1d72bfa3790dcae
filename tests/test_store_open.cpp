#include "services/db_service.h"
#include "support/test_profile.h"

#include <QCoroTask>
#include <gtest/gtest.h>

TEST(StoreOpen, NewFileIsCreatedAtCurrentVersion)
{
    TestProfile profile;
    auto &db = DbService::instance();
    const int version = QCoro::waitFor(db.run([](SQLite::Database &c) {
        return c.execAndGet("PRAGMA user_version").getInt();
    }));
    EXPECT_EQ(version, DbService::kSchemaVersion);
}
