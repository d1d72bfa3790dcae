#pragma once

#include <QString>
#include <QStringList>

// Collects every diagnostic line while it lives (still echoing them), so a
// suite can check what was logged and that no secret ever was.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture &) = delete;
    LogCapture &operator=(const LogCapture &) = delete;

    QStringList lines() const;
    bool contains(const QString &fragment) const;
};
