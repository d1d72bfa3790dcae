#pragma once

#include <QString>

// Where the app keeps its files. Setting LEXDRILL_PROFILE_DIR moves the
// database, the preferences and the token key into that one folder, so
// tests and the demo never touch a learner's real data.
namespace AppPaths {

inline constexpr char kDatabaseFileName[] = "devozivi_verod_v1.db";

// The profile folder, or empty when none is set.
QString profileDir();
// Full path of the database file (its folder is created when missing).
QString databaseFile();
// Preferences file in profile mode; empty means the platform's native store.
QString preferencesFile();
// Per-user key file that protects stored tokens on Linux.
QString tokenKeyFile();

} // namespace AppPaths
