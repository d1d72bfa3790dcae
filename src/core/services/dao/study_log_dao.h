#pragma once

#include "models/word_models.h"

#include <QList>

namespace SQLite {
class Database;
}

// Study-log queries that need more than one statement.
class StudyLogDao
{
public:
    StudyLogDao() = default;
};
