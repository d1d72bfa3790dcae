#pragma once

#include <QByteArray>
#include <QString>

#include <exception>

// A failed server call as its caller sees it: the HTTP status of the reply
// (0 when no reply arrived: refused, unreachable, timed out, closed) and a
// message, the server's own "message" field when the reply carried one.
class ApiError : public std::exception
{
public:
    ApiError(int status, QString message)
        : m_status(status)
        , m_message(std::move(message))
        , m_what(describe().toUtf8())
    {}

    int status() const { return m_status; }
    const QString &message() const { return m_message; }
    bool isNetworkError() const { return m_status == 0; }

    // "HTTP 401: token expired" or "network error: Connection refused".
    QString describe() const
    {
        if (m_status == 0)
            return QStringLiteral("network error: ") + m_message;
        return QStringLiteral("HTTP %1: ").arg(m_status) + m_message;
    }

    const char *what() const noexcept override { return m_what.constData(); }

private:
    int m_status;
    QString m_message;
    QByteArray m_what;
};
