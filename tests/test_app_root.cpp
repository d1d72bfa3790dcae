/*
 * Drives the application's root window through its start-up paths in a fresh test profile. It
 * covers the consent dialog over the login page and its stored answer, link handling, the exit on
 * refusal in a separate process, the theme and text-scale rules, usage pings on returning to the
 * foreground, and the legal document page. FakeLauncher and PingCounter replace the browser
 * launcher and the ping sender from construction to destruction. Start builds, shows and
 * initialises one root window, then waits until the home's first-frame work has run. A test that
 * starts twice resets Preferences in between so the stored file is read again.
 */
#include "app/app_home_wrapper.h"
#include "app/app_lifecycle.h"
#include "app/devozivi_verod_app.h"
#include "app/post_frame.h"
#include "app/url_launcher.h"
#include "app/usage_ping.h"
#include "navigation/navigator.h"
#include "screens/legal_document_screen.h"
#include "services/app_provider.h"
#include "services/preferences.h"
#include "support/await_task.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "theme/text_scale.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "widgets/privacy_dialog.h"
#include "widgets/snack_bar.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <gtest/gtest.h>

#include <stdexcept>

namespace {

// Records the URLs it is asked to open and answers as told.
class FakeLauncher : public UrlLauncher
{
public:
    // Opens makes launch return true, Fails makes it return false and Throws makes it throw; in
    // every case the URL is recorded first.
    enum class Answer { Opens, Fails, Throws };
    explicit FakeLauncher(Answer answer)
        : m_answer(answer)
    {
        // Registration lasts as long as the object, so a FakeLauncher must stay alive through the
        // clicks it observes; the destructor clears the registration again.
        UrlLauncher::setInstanceForTests(this);
    }
    ~FakeLauncher() override { UrlLauncher::setInstanceForTests(nullptr); }
    bool launch(const QUrl &url) override
    {
        // Recorded before the answer is applied, so a throwing launch still appears in opened.
        opened.append(url.toString());
        if (m_answer == Answer::Throws)
            throw std::runtime_error("no browser registered");
        return m_answer == Answer::Opens;
    }
    QStringList opened;

private:
    Answer m_answer;
};

// Counts the root's usage pings for the life of one test.
struct PingCounter
{
    int count = 0;
    PingCounter()
    {
        // The sender lambda captures this, so every ping made while the counter lives increments
        // this object's count; the destructor installs an empty sender again.
        UsagePing::setSenderForTests([this] { ++count; });
    }
    ~PingCounter() { UsagePing::setSenderForTests({}); }
};

// One start of the application in the current profile: the root window,
// shown, with the state initialised.
struct Start
{
    // Declared before window so the window is constructed with an existing TestApp and, by reverse
    // member order, destroyed before it.
    TestApp app;
    DevoziviVerodApp window{&app};

    Start()
    {
        // A fixed size gives the width and click-position checks the same starting layout in every
        // test.
        window.resize(960, 680);
        window.show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
        // awaitTask blocks the test until initialisation has finished, after the window is already
        // exposed.
        awaitTask(app.init());
        waitForFirstFrameCallbacks();
    }

    // The home's consent check runs after its first frame; a callback added
    // now runs after it.
    void waitForFirstFrameCallbacks()
    {
        bool reached = false;
        // reached is captured by reference and polled with qWaitFor's default five-second limit;
        // on a timeout the expectation fails, but construction continues.
        PostFrame::addPostFrameCallback(window.home(), [&reached] { reached = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return reached; }));
    }

    QWidget *homeContent() const { return window.home()->currentContent(); }
    PrivacyDialog *consentDialog() const { return window.findChild<PrivacyDialog *>(); }
};

} // namespace

TEST(AppRoot, ConsentIsAskedOverTheLoginPageUntilAgreedAndStored)
{
    TestProfile profile;
    PingCounter pings;
    {
        // The inner scope destroys this first window before the second start, so only one root
        // window exists at a time.
        Start first;
        EXPECT_EQ(first.window.windowTitle(), QStringLiteral("岚川词记"));
        EXPECT_EQ(first.homeContent()->objectName(), QStringLiteral("loginScreen"));
        PrivacyDialog *dialog = first.consentDialog();
        ASSERT_TRUE(dialog);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_LE(dialog->width(), 420);
        EXPECT_EQ(dialog->findChild<QLabel *>(QStringLiteral("privacyTitle"))->text(),
                  QStringLiteral("服务协议与隐私政策提示"));
        EXPECT_TRUE(dialog->findChild<QLabel *>(QStringLiteral("privacyText"))
                        ->text()
                        .contains(QStringLiteral("我们非常重视您的隐私保护")));
        // The open dialog keeps the login content disabled until an answer is given.
        EXPECT_FALSE(first.homeContent()->isEnabled()) << "the login page is blocked";

        // Escape and a click beside it leave it open.
        QTest::keyClick(dialog, Qt::Key_Escape);
        // The modal barrier covers the window behind the dialog; a click at (4, 4) lands near the
        // window's corner, away from the dialog.
        auto *barrier = first.window.findChild<QWidget *>(QStringLiteral("modalBarrier"));
        QTest::mouseClick(barrier, Qt::LeftButton, {}, QPoint(4, 4));
        EXPECT_EQ(first.consentDialog(), dialog);
        // Checked right after Escape and the barrier click, so neither of them may store an
        // answer.
        EXPECT_FALSE(Preferences::instance().boolValue(PrefKey::privacyAgreed));

        auto *agree = dialog->findChild<QPushButton *>(QStringLiteral("privacyAgree"));
        auto *disagree = dialog->findChild<QPushButton *>(QStringLiteral("privacyDisagree"));
        EXPECT_EQ(agree->text(), QStringLiteral("同意并继续"));
        EXPECT_EQ(disagree->text(), QStringLiteral("不同意并退出"));
        // Both buttons are laid out at the same width.
        EXPECT_EQ(agree->width(), disagree->width());
        QTest::mouseClick(agree, Qt::LeftButton);
        // Agreeing pops the dialog from the navigator, stores the flag and re-enables the page
        // underneath.
        EXPECT_EQ(first.window.navigator()->topDialog(), nullptr);
        EXPECT_TRUE(Preferences::instance().boolValue(PrefKey::privacyAgreed));
        EXPECT_TRUE(first.homeContent()->isEnabled());
    }
    Preferences::resetForTests(); // the next start reads the file again
    Start second;
    // The stored agreement alone keeps the second start from asking again.
    EXPECT_EQ(second.consentDialog(), nullptr);
    EXPECT_EQ(second.window.navigator()->topDialog(), nullptr);
}

TEST(AppRoot, ConsentLinksOpenTheBrowserAndTheDialogStays)
{
    TestProfile profile;
    FakeLauncher launcher(FakeLauncher::Answer::Opens);
    Start start;
    auto *text = start.consentDialog()->findChild<QLabel *>(QStringLiteral("privacyText"));
    // Emitting linkActivated directly runs the link handler without locating the link inside the
    // label's text; each key maps to its own page, in the order emitted.
    emit text->linkActivated(QStringLiteral("agreement"));
    emit text->linkActivated(QStringLiteral("privacy"));
    EXPECT_EQ(launcher.opened,
              QStringList({QStringLiteral("https://www.lanchuan.example/agreement"),
                           QStringLiteral("https://www.lanchuan.example/privacy")}));
    // The dialog is still present after both links, so opening a page does not count as an answer.
    EXPECT_TRUE(start.consentDialog());
}

TEST(AppRoot, DisagreeEndsTheProgramWithZeroAndStoresNothing)
{
    TestProfile profile;
    // Refusing ends the program, so the refusal path runs in a child probe process; run in this
    // process, it would end the test runner.
    QProcess probe;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Points the probe at this test's profile directory, so its preferences file can be read back
    // afterwards.
    environment.insert(QStringLiteral("LEXDRILL_PROFILE_DIR"), profile.path());
    // The offscreen platform lets the probe create windows without a display.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // Nothing listens there: the start-up's network calls fail at once.
    environment.insert(QStringLiteral("LEXDRILL_API_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    environment.insert(QStringLiteral("LEXDRILL_DOWNLOAD_BASE_URL"),
                       QStringLiteral("http://127.0.0.1:9"));
    probe.setProcessEnvironment(environment);
    // LEXDRILL_CONSENT_EXIT_PROBE is a macro that supplies the probe's executable path at build
    // time.
    probe.start(QStringLiteral(LEXDRILL_CONSENT_EXIT_PROBE), {});
    // waitForFinished returns false if the probe is still running after 30 seconds.
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(probe.exitCode(), 0);
    // The marker shows the dialog was reached before the exit, so an exit code of 0 is not the
    // result of an earlier failure.
    EXPECT_TRUE(probe.readAllStandardOutput().contains("consent dialog shown"));

    QSettings stored(profile.path() + QStringLiteral("/preferences.ini"), QSettings::IniFormat);
    // The key must be absent, not merely false.
    EXPECT_FALSE(stored.contains(PrefKey::privacyAgreed));
}

TEST(AppRoot, ThemeFollowsTheModeAndTheSystemInSystemMode)
{
    struct Case
    {
        const char *stored;
        ThemeBrightness system;
        ThemeBrightness expected;
    };
    // Each case is a stored mode, the system's brightness and the expected brightness. An unknown
    // stored mode gives dark when the system is dark, and a missing mode gives light even then.
    const Case cases[] = {
        {"light", ThemeBrightness::Dark, ThemeBrightness::Light},
        {"dark", ThemeBrightness::Light, ThemeBrightness::Dark},
        {"system", ThemeBrightness::Dark, ThemeBrightness::Dark},
        {"system", ThemeBrightness::Light, ThemeBrightness::Light},
        {"sepia", ThemeBrightness::Dark, ThemeBrightness::Dark},
        {nullptr, ThemeBrightness::Dark, ThemeBrightness::Light}, // fresh install: light
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored ? c.stored : "(absent)");
        // A fresh profile per case keeps one case's stored mode out of the next.
        TestProfile profile;
        ThemeController &theme = ThemeController::instance();
        // The controller is a single instance that outlives each profile, so it is reset before
        // and after every case.
        theme.resetForTests();
        theme.setSystemBrightnessSource([&c] { return c.system; });
        if (c.stored)
            Preferences::instance().setText(PrefKey::themeMode, QString::fromLatin1(c.stored));
        {
            Start start;
            EXPECT_EQ(theme.brightness(), c.expected);
            const ColorRoles roles = Theme::rolesFor(c.expected);
            // Both the application palette and Theme::current must follow the chosen brightness.
            EXPECT_EQ(QApplication::palette().color(QPalette::Window), roles.pageBackground);
            EXPECT_EQ(Theme::current().primary, roles.primary);
        }
        theme.resetForTests();
    }
    // Pins the light theme's primary and page colours to fixed values.
    EXPECT_EQ(Theme::light().primary, QColor(0x00, 0x79, 0x6B));
    EXPECT_EQ(Theme::light().pageBackground, QColor(0xE7, 0xF4, 0xF0));
}

TEST(AppRoot, ThemeSwitchFadesOverTwoHundredMilliseconds)
{
    TestProfile profile;
    ThemeController &theme = ThemeController::instance();
    theme.resetForTests();
    Start start;
    // The overlay is expected straight after setMode, before any event loop has run.
    theme.setMode(ThemeMode::Dark);
    auto *overlay = start.window.findChild<QLabel *>(QStringLiteral("themeSwitchOverlay"));
    ASSERT_TRUE(overlay) << "the old theme fades out over the new one";
    EXPECT_EQ(ThemeController::kSwitchDurationMs, 200);
    // The fade removes the overlay; qWaitFor allows its default five seconds for that.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        return start.window.findChild<QLabel *>(QStringLiteral("themeSwitchOverlay")) == nullptr;
    }));
    theme.resetForTests();
}

TEST(AppRoot, TextScaleIsClampedBetweenEightyFiveAndOneHundredPercent)
{
    struct Case
    {
        double platform;
        double expected;
    };
    // Traced: a platform font at 0.5 of the reference size gives a factor of 0.5, which is clamped
    // up to 0.85; 1.5 is clamped down to 1.0; 0.9 and 1.0 pass through unchanged.
    for (const Case &c : {Case{0.5, 0.85}, Case{1.0, 1.0}, Case{1.5, 1.0}, Case{0.9, 0.9}}) {
        SCOPED_TRACE(c.platform);
        QFont platformFont;
        platformFont.setPointSizeF(TextScale::referencePointSize() * c.platform);
        EXPECT_DOUBLE_EQ(TextScale::clamp(TextScale::platformFactor(platformFont)), c.expected);
        // The 0.01-point tolerance absorbs rounding in the font's stored point size.
        EXPECT_NEAR(TextScale::scaledFont(platformFont).pointSizeF(),
                    TextScale::referencePointSize() * c.expected, 0.01);
    }
}

TEST(AppRoot, EachReturnToTheForegroundPingsOnce)
{
    TestProfile profile;
    PingCounter pings;
    // Built without Start, so nothing is shown or initialised, and pings are counted from
    // construction on.
    TestApp app;
    DevoziviVerodApp window(&app);
    EXPECT_EQ(pings.count, 1) << "one ping when the root is created";
    // The first activation at start-up is not a return.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    // Counting restarts so that each round's expected total equals the round number.
    pings.count = 0;
    for (int round = 1; round <= 3; ++round) {
        emit qApp->applicationStateChanged(Qt::ApplicationInactive);
        EXPECT_EQ(pings.count, round - 1) << "leaving the foreground does not ping";
        emit qApp->applicationStateChanged(Qt::ApplicationActive);
        EXPECT_EQ(pings.count, round);
    }
    // Hidden followed by Active also counts as a return, giving 3 + 1 = 4.
    emit qApp->applicationStateChanged(Qt::ApplicationHidden);
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    EXPECT_EQ(pings.count, 4);
}

TEST(LegalDocumentScreen, RowsOpenTheirPagesAndFailuresShowASnackBar)
{
    TestProfile profile;
    // Agreed in advance, so no consent dialog covers the pushed page.
    Preferences::instance().setBool(PrefKey::privacyAgreed, true);
    Start start;
    auto *legal = new LegalDocumentScreen;
    // Pushed above the home page; after Back, depth returns to 1.
    start.window.navigator()->pushPage(legal);
    EXPECT_EQ(legal->findChild<QLabel *>(QStringLiteral("appBarTitle"))->text(),
              QStringLiteral("用户协议与隐私政策"));
    EXPECT_EQ(legal->findChild<QLabel *>(QStringLiteral("legalHint"))->text(),
              QStringLiteral("点击上述条目将直接通过系统浏览器打开线上 HTML 页面。"));
    auto *agreement = legal->findChild<QWidget *>(QStringLiteral("userAgreementRow"));
    auto *privacy = legal->findChild<QWidget *>(QStringLiteral("privacyPolicyRow"));
    const QString agreementUrl = QStringLiteral("https://www.lanchuan.example/agreement");
    {
        FakeLauncher launcher(FakeLauncher::Answer::Opens);
        QTest::mouseClick(agreement, Qt::LeftButton);
        QTest::mouseClick(privacy, Qt::LeftButton);
        // Both rows reach the launcher, and a successful launch shows no snack bar.
        EXPECT_EQ(launcher.opened.size(), 2);
        EXPECT_EQ(SnackBar::current(legal), nullptr);
    }
    {
        FakeLauncher launcher(FakeLauncher::Answer::Fails);
        QTest::mouseClick(agreement, Qt::LeftButton);
        ASSERT_TRUE(SnackBar::current(legal));
        EXPECT_EQ(SnackBar::current(legal)->text(),
                  QStringLiteral("无法在浏览器中打开: ") + agreementUrl);
        // A launch failure shows the URL in a snack bar that stays for 4000 ms.
        EXPECT_EQ(SnackBar::current(legal)->durationMs(), 4000);
    }
    {
        FakeLauncher launcher(FakeLauncher::Answer::Throws);
        QTest::mouseClick(privacy, Qt::LeftButton);
        // A thrown launch shows the exception's own message.
        EXPECT_EQ(SnackBar::current(legal)->text(),
                  QStringLiteral("调起系统浏览器失败: no browser registered"));
    }
    // Back leaves the page; a screen that is gone gets no snack bar.
    QTest::keyClick(legal, Qt::Key_Escape);
    // Only the home page remains.
    EXPECT_EQ(start.window.navigator()->depth(), 1);
    FakeLauncher launcher(FakeLauncher::Answer::Fails);
    // A QPointer becomes null once its widget is deleted, so openUrl receives a null screen; the
    // launcher is still called, as the single recorded URL shows, but no snack bar is shown.
    QPointer<QWidget> gone = new QWidget;
    delete gone.data();
    LegalDocumentScreen::openUrl(gone, agreementUrl);
    EXPECT_EQ(launcher.opened.size(), 1);
}

TEST(AppRoot, LoadingPageUntilInitThenTheShellOrTheErrorPage)
{
    {
        TestProfile profile;
        // Local mode plus a stored agreement let initialisation reach the main shell without the
        // consent dialog.
        Preferences::instance().setBool(PrefKey::isLocalMode, true);
        Preferences::instance().setBool(PrefKey::privacyAgreed, true);
        TestApp app;
        DevoziviVerodApp window(&app);
        window.show();
        // Before init finishes, the home shows the loading page.
        EXPECT_EQ(window.home()->currentContent()->objectName(), QStringLiteral("loadingPage"));
        awaitTask(app.init());
        EXPECT_EQ(window.home()->currentContent()->objectName(), QStringLiteral("mainShell"));
    }
    {
        TestProfile profile;
        {
            QFile file(profile.databasePath());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // 8192 bytes of 'x' at the database path make opening fail with SQLite's "file is not
            // a database"; the error page shows that message and the file's path.
            file.write(QByteArray(8192, 'x'));
        }
        TestApp app;
        DevoziviVerodApp window(&app);
        window.show();
        awaitTask(app.init());
        QWidget *page = window.home()->currentContent();
        EXPECT_EQ(page->objectName(), QStringLiteral("errorPage"));
        EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("errorText"))
                        ->text()
                        .contains(QStringLiteral("file is not a database")));
        EXPECT_TRUE(page->findChild<QLabel *>(QStringLiteral("errorFile"))
                        ->text()
                        .contains(profile.databasePath()));
    }
}
