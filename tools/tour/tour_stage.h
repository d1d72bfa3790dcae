#pragma once

#include <QList>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>

#include <memory>

class AppProvider;
class Page;
class QWidget;

// What the scenes draw on: a temporary profile, the states of the app the
// screens show (never started, signed out, local mode with the first demo
// book downloaded and planned), and windows of one fixed size.
class TourStage
{
public:
    static constexpr int kWidth = 960;
    static constexpr int kHeight = 680;

    enum Consent { Agreed, AskConsent };

    TourStage(QString profilePath);
    ~TourStage();

    // Prepares the states against the server the environment points at;
    // false (with a message on stderr) when that fails.
    bool prepare();

    AppProvider &freshApp() { return *m_fresh; }
    AppProvider &signedOutApp() { return *m_signedOut; }
    AppProvider &localApp() { return *m_local; }
    QString profilePath() const { return m_profilePath; }

    // The root window over the state; the consent question shows only when asked.
    QWidget *openRoot(AppProvider &app, Consent consent = Agreed);
    // The root window with a page pushed over its home.
    QWidget *pushOnRoot(AppProvider &app, Page *page);
    // A bare widget in a window of the tour's size.
    QWidget *framed(QWidget *content);

private:
    QString m_profilePath;
    std::unique_ptr<AppProvider> m_fresh;
    std::unique_ptr<AppProvider> m_signedOut;
    std::unique_ptr<AppProvider> m_local;
};
