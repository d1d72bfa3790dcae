#pragma once

#include <QWidget>

class QLabel;

// Shown instead of everything else when the local store could not be opened
// at start-up: the reason and the file, both selectable for a bug report.
class StoreErrorPage : public QWidget
{
    Q_OBJECT

public:
    explicit StoreErrorPage(QWidget *parent = nullptr);

    void setError(const QString &reason, const QString &databasePath);

private:
    QLabel *m_reason = nullptr;
    QLabel *m_file = nullptr;
};
