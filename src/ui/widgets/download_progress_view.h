#pragma once

#include <QWidget>

class QLabel;
class QProgressBar;
class Spinner;

// The progress of one download at the end of a book row: a short bar with the
// whole percentage under it, or a small spinner while the size is unknown.
class DownloadProgressView : public QWidget
{
    Q_OBJECT

public:
    explicit DownloadProgressView(QWidget *parent = nullptr);

    // A fraction from 0 to 1; below 0 the size is unknown.
    void setProgress(double fraction);
    bool showsSpinner() const { return m_showsSpinner; }
    QString percentText() const;

    // The fraction times 100 cut to an integer, then "%": 0.999 is "99%".
    static QString percentText(double fraction);

private:
    Spinner *m_spinner = nullptr;
    QWidget *m_barBox = nullptr;
    QProgressBar *m_bar = nullptr;
    QLabel *m_percent = nullptr;
    bool m_showsSpinner = true;
};
