#pragma once

#include "support/reference_server.h"
#include "support/test_app.h"

#include <QString>
#include <QTemporaryDir>

#include <memory>

// One device of a learner: its own profile folder (store, preferences, token
// key) and its own application state. The store, the preferences and the
// HTTP client are process-wide, so only one device is "in hand" at a time:
// use() points them at this device's profile. Switch only while no work of
// the other device is running.
class SyncDevice
{
public:
    SyncDevice();
    ~SyncDevice();
    SyncDevice(const SyncDevice &) = delete;
    SyncDevice &operator=(const SyncDevice &) = delete;

    void use();
    TestApp &app() { return *m_app; }
    QString profilePath() const { return m_dir.path(); }

    // Stores a fresh token pair of `nickname`'s account (the same nickname is
    // the same account) and marks the state signed in, as after a sign-in.
    // Returns the access token.
    QByteArray signIn(const ReferenceServer &server, const QString &nickname);
    // Book `bookId` with words firstId .. firstId+count-1, each with a
    // status-0 progress row, as after a download.
    void addBook(qint64 bookId, qint64 firstId, int count);

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TestApp> m_app;
};
