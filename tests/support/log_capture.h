#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Collects every diagnostic line while it lives (still echoing them), so a
// suite can check what was logged and that no secret ever was. Lines may
// come from the database thread too.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
    int count(const QString &fragment) const;

    // Called for each line as it is logged, on the logging thread.
    std::function<void(const QString &line)> onLine;
};
