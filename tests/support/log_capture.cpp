#include "support/log_capture.h"

#include <QMutex>
#include <QMutexLocker>
#include <QtGlobal>

#include <algorithm>

namespace {

QMutex mutex;
QStringList captured;
QtMessageHandler previous = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message) {
    {
        QMutexLocker lock(&mutex);
        captured.append(message);
    }
    if (previous)
        previous(type, context, message);
}

} // namespace

LogCapture::LogCapture() {
    QMutexLocker lock(&mutex);
    captured.clear();
    previous = qInstallMessageHandler(collect);
}

LogCapture::~LogCapture() {
    qInstallMessageHandler(previous);
    QMutexLocker lock(&mutex);
    previous = nullptr;
}

QStringList LogCapture::lines() const {
    QMutexLocker lock(&mutex);
    return captured;
}

bool LogCapture::contains(const QString &fragment) const {
    const QStringList all = lines();
    return std::any_of(all.cbegin(), all.cend(),
                       [&](const QString &line) { return line.contains(fragment); });
}
