#pragma once

#include <QObject>
#include <QString>

#include <QCoroTask>

// Starts work the learner did not ask for without waiting for it; a failure
// is only logged, as failurePrefix followed by the error.
void runInBackground(QCoro::Task<> task, QObject *context, const QString &failurePrefix);

// How many of those are still running; tests wait for 0 before they tear
// down the state the work touches.
int runningBackgroundTasks();
