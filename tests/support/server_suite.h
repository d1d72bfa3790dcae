#pragma once

#include "support/reference_server.h"

#include <QJsonObject>
#include <QString>
#include <gtest/gtest.h>

// One reference server on loopback for a whole suite, its request counters
// cleared before each test. A build without the server skips every test.
// A derived SetUp calls ServerSuite::SetUp() first and returns when
// IsSkipped().
class ServerSuite : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        if (ReferenceServer::binaryPath().isEmpty())
            return;
        s_server = new ReferenceServer();
        s_server->exportClientEnvironment();
    }

    static void TearDownTestSuite()
    {
        delete s_server;
        s_server = nullptr;
    }

    void SetUp() override
    {
        if (!s_server)
            GTEST_SKIP() << "this build has no reference server";
        // A test that installed more failures than it used must not hand
        // them to the next one in the same process.
        server().control(QStringLiteral("clear-rules"));
        server().control(QStringLiteral("reset-stats"));
    }

    static ReferenceServer &server() { return *s_server; }
    static QJsonObject stats() { return server().get(QStringLiteral("/__test/stats")).json(); }
    static int requestsTo(const QString &path)
    {
        return stats().value(QStringLiteral("requests")).toObject().value(path).toInt();
    }

    static inline ReferenceServer *s_server = nullptr;
};
