#pragma once

// Shared scene for the HTTP client suites: one reference server on loopback
// per suite, a fresh profile (preferences) per test, the client re-initialised
// against the server, and a capture of the log lines.

#include "services/api_service.h"
#include "services/preferences.h"
#include "support/await_task.h"
#include "support/log_capture.h"
#include "support/reference_server.h"
#include "support/server_suite.h"
#include "support/test_profile.h"

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <variant>

// The ApiError a call failed with; a test failure when it did not fail so.
template <typename T> ApiError expectApiError(QCoro::Task<T> task)
{
    const auto settled = settleNow(std::move(task));
    if (!settled.error) {
        ADD_FAILURE() << "the call succeeded";
        return ApiError(-1, {});
    }
    try {
        std::rethrow_exception(settled.error);
    } catch (const ApiError &e) {
        return e;
    } catch (const std::exception &e) {
        ADD_FAILURE() << "failed with another error: " << e.what();
    }
    return ApiError(-1, {});
}

class ApiFixture : public ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        if (IsSkipped())
            return;
        m_profile = std::make_unique<TestProfile>();
        api().resetForTests();
        QCoro::waitFor(api().init());
    }

    void TearDown() override
    {
        api().resetForTests();
        m_profile.reset();
    }

    static ApiService &api() { return ApiService::instance(); }

    static void setPref(const QString &key, const QString &value)
    {
        Preferences::instance().setText(key, value);
    }
    static std::optional<QString> pref(const QString &key)
    {
        return Preferences::instance().optionalText(key);
    }

    struct Tokens
    {
        QString access;
        QString refresh;
    };
    // A fresh user whose tokens are stored as after a sign-in.
    static Tokens signIn(const QString &nickname = QStringLiteral("tester"))
    {
        const QJsonObject reply = server().control(QStringLiteral("issue-token"),
                                                   {{QStringLiteral("nickname"), nickname}});
        Tokens tokens{reply.value(QStringLiteral("token")).toString(),
                      reply.value(QStringLiteral("refresh_token")).toString()};
        setPref(QStringLiteral("access_token"), tokens.access);
        setPref(QStringLiteral("refresh_token"), tokens.refresh);
        return tokens;
    }

    static void failNext(const QString &path, int status, int count = 1,
                         std::optional<QJsonObject> body = std::nullopt)
    {
        QJsonObject rule{{QStringLiteral("path"), path},
                         {QStringLiteral("status"), status},
                         {QStringLiteral("count"), count}};
        if (body)
            rule.insert(QStringLiteral("body"), *body);
        server().control(QStringLiteral("fail"), rule);
    }

    static int refreshes() { return stats().value(QStringLiteral("refreshes")).toInt(); }

    std::unique_ptr<TestProfile> m_profile;
};
