#pragma once

#include <QString>
#include <QTemporaryDir>

// A throw-away profile folder for one test: the database, preferences and
// token key live there; the clock and the store are reset around it.
class TestProfile
{
public:
    TestProfile();
    ~TestProfile();

    QString path() const { return m_dir.path(); }
    QString databasePath() const;

private:
    QTemporaryDir m_dir;
    QByteArray m_previousProfile;
};

// Makes sure a QCoreApplication exists (tests that await need an event loop).
void ensureApplication();
