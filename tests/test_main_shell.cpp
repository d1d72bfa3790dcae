// The main shell and its settings tab, driven through the real widgets
// offscreen against the reference server on loopback.

#include "app/app_home_wrapper.h"
#include "app/devozivi_verod_app.h"
#include "navigation/dialog.h"
#include "navigation/navigator.h"
#include "screens/login_screen.h"
#include "screens/main_shell.h"
#include "screens/reciting_screen.h"
#include "screens/settings_view.h"
#include "screens/stats_screen.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "services/preferences.h"
#include "support/app_provider_test_access.h"
#include "support/await_task.h"
#include "support/reference_server.h"
#include "support/server_suite.h"
#include "support/study_seed.h"
#include "support/test_app.h"
#include "support/test_profile.h"
#include "utils/background_task.h"
#include "widgets/list_row.h"
#include "widgets/snack_bar.h"
#include "widgets/toggle_switch.h"

#include <QApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <SQLiteCpp/Database.h>

using namespace StudySeed;

namespace {

// Finds a descendant by objectName and returns null when root is null, so a lookup inside a dialog
// that has already closed yields null instead of dereferencing it; T defaults to QWidget for
// callers that only click or focus.
template <typename T = QWidget> T *child(QWidget *root, const char *name)
{
    return root ? root->findChild<T *>(QString::fromLatin1(name)) : nullptr;
}

// A missing label is recorded as a non-fatal failure naming it, and an empty QString is returned
// so the test goes on and the following comparison fails with that name attached.
QString labelText(QWidget *root, const char *name)
{
    auto *label = child<QLabel>(root, name);
    EXPECT_TRUE(label) << name;
    return label ? label->text() : QString();
}

// Uses isVisibleTo(root) rather than isVisible, so a widget inside the settings view counts as
// shown even while another tab is current, as long as nothing between it and root is hidden.
bool shown(QWidget *root, const char *name)
{
    QWidget *widget = child(root, name);
    return widget && widget->isVisibleTo(root);
}

// Polls until runningBackgroundTasks reports zero, for up to 15 s; it is called after actions
// whose work continues off the UI thread, so that later asserts, and the window's destruction,
// come after that work has finished.
void settleBackground()
{
    EXPECT_TRUE(QTest::qWaitFor([] { return runningBackgroundTasks() == 0; }, 15000));
}

// Counts a table's rows through onDb; the name is pasted into the statement text, so callers pass
// literal table names only.
int rows(const char *table)
{
    return onDb([table](SQLite::Database &db) {
        return db.execAndGet(std::string("SELECT COUNT(*) FROM ") + table).getInt();
    });
}

// Each test runs against the loopback server through ServerSuite, builds the app and window itself
// with start, and gets its own TestProfile member; m_window holds a raw pointer to m_app, which
// fixes the order of teardown.
class MainShellTest : public ServerSuite
{
protected:
    void SetUp() override
    {
        ServerSuite::SetUp();
        // When the base suite has skipped the test, nothing else is prepared.
        if (IsSkipped())
            return;
        ApiService::instance().resetForTests();
        // Off by default so that tests not about the announcement never see the card; the
        // announcement tests override this before calling start.
        setAnnouncement(QJsonObject{{QStringLiteral("enabled"), false}});
        // Written before any app exists, so every app built by start reads it as already true.
        Preferences::instance().setBool(PrefKey::privacyAgreed, true);
    }
    // Can run more than once: both pointers are checked and then reset, so
    // AnnouncementCasesFromTheServer calls it after every case and gtest calls it again at the end
    // without acting twice.
    void TearDown() override
    {
        // Background tasks must finish while the window and app still exist.
        if (m_window)
            settleBackground();
        // The window goes first because it was built with m_app.get(); dispose and then the app's
        // destruction follow.
        m_window.reset();
        if (m_app)
            m_app->dispose();
        m_app.reset();
    }

    static void setAnnouncement(const QJsonObject &body)
    {
        server().control(QStringLiteral("set-announcement"), body);
    }

    // Starts the app in the current profile; in local mode when asked.
    void start(bool localMode)
    {
        // The mode is stored before TestApp is built, so the new app picks it up when it is
        // created.
        Preferences::instance().setBool(PrefKey::isLocalMode, localMode);
        m_app = std::make_unique<TestApp>();
        m_window = std::make_unique<DevoziviVerodApp>(m_app.get());
        m_window->resize(960, 720);
        m_window->show();
        // A failed ASSERT here leaves only start, so callers check shell() again before using it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(m_window.get()));
        // Blocks until the app's init task has finished, so the home content, normally the main
        // shell, exists when start returns.
        awaitTask(m_app->init());
        // Shortcuts and focus need the window active.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    // The QR sign-in as the login screen runs it, confirmed on the server.
    void signIn(const QString &nickname)
    {
        ApiService &api = ApiService::instance();
        // Walks the QR flow in order: request a PC session, have the server confirm it as if
        // scanned under the given nickname, check its status once, expect success with a token,
        // then sign the app in with that token and nickname.
        const QVariantMap session = awaitTask(api.wechatGetPcSession());
        const QString sessionId = session.value(QStringLiteral("session_id")).toString();
        ASSERT_EQ(server().confirmSignIn(sessionId, nickname).status, 200);
        const QVariantMap status = awaitTask(api.wechatCheckPcSessionStatus(sessionId));
        ASSERT_EQ(status.value(QStringLiteral("status")).toString(), QStringLiteral("success"));
        awaitTask(m_app->loginWithWechatPc(status.value(QStringLiteral("token")).toString(),
                                           status.value(QStringLiteral("nickname")).toString()));
        // Loading that starts after sign-in is waited out, so the settings rows show the new
        // account.
        settleBackground();
        // Activated again, as in start, so key shortcuts sent to the window afterwards reach it.
        m_window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    }

    AppHomeWrapper *home() const { return m_window->home(); }
    Navigator *navigator() const { return m_window->navigator(); }
    // Null whenever the home shows something other than a MainShell, for example the login screen
    // after signing out.
    MainShell *shell() const { return qobject_cast<MainShell *>(home()->currentContent()); }
    // Propagates the null, so callers can write settings() before a shell exists and get null
    // back.
    SettingsView *settings() const { return shell() ? shell()->settingsView() : nullptr; }
    // Tests compare this with nullptr to check that a dialog has closed.
    Dialog *dialog() const { return navigator()->topDialog(); }
    // Counts every Dialog under the window, not only the top one, so a duplicate stacked under the
    // first still shows up.
    int dialogCount() const { return m_window->findChildren<Dialog *>().size(); }

    // Clicks the settings row (the tab is brought up first).
    void clickRow(const char *name)
    {
        // Index 3 is the settings tab; TabsByClickAndCtrlNumberKeepTheirPages checks that
        // tabPage(3) is the settings view.
        shell()->setCurrentIndex(3);
        QWidget *row = child(settings(), name);
        ASSERT_TRUE(row) << name;
        // A failed ASSERT above returns from clickRow only; the click goes to the row's centre.
        QTest::mouseClick(row, Qt::LeftButton);
    }

    TestProfile profile;
    std::unique_ptr<TestApp> m_app;
    std::unique_ptr<DevoziviVerodApp> m_window;
};

} // namespace

// The server's announcement is fetched when a shell is made, so every case sets the body, starts a
// fresh app and tears it down again. Read from the cases: the card shows only when enabled is the
// JSON boolean true and at least one of title or content is non-empty; an absent title gets a
// default title while an empty one stays empty; a code/data wrapper with a non-zero code or
// non-object data shows nothing.
TEST_F(MainShellTest, AnnouncementCasesFromTheServer)
{
    struct Case
    {
        const char *name;
        const char *body; // what the server's announcement is set to
        // Expected visibility of the card; title and content are compared only when this is true.
        bool shown;
        QString title;
        QString content;
    };
    const Case cases[] = {
        {"title and content", R"({"enabled": true, "title": "停服维护", "content": "今晚 23 点"})",
         true, QStringLiteral("停服维护"), QStringLiteral("今晚 23 点")},
        {"no title", R"({"enabled": true, "content": "新词书上线"})", true,
         QStringLiteral("系统公告"), QStringLiteral("新词书上线")},
        {"empty title", R"({"enabled": true, "title": "", "content": "只有正文"})", true, QString(),
         QStringLiteral("只有正文")},
        {"title only", R"({"enabled": true, "title": "只有标题"})", true,
         QStringLiteral("只有标题"), QString()},
        {"markup stays text",
         R"({"enabled": true, "title": "<b>粗</b>", "content": "<a href='x'>链接</a>"})", true,
         QStringLiteral("<b>粗</b>"), QStringLiteral("<a href='x'>链接</a>")},
        {"both empty", R"({"enabled": true, "title": "", "content": ""})", false, {}, {}},
        {"both absent", R"({"enabled": true})", false, {}, {}},
        {"disabled", R"({"enabled": false, "title": "t", "content": "c"})", false, {}, {}},
        {"enabled missing", R"({"title": "t", "content": "c"})", false, {}, {}},
        {"enabled as text", R"({"enabled": "true", "title": "t", "content": "c"})", false, {}, {}},
        {"code not zero", R"({"code": 1, "data": {"enabled": true, "title": "t"}})", false, {}, {}},
        {"data null", R"({"code": 0, "data": null})", false, {}, {}},
        {"data not an object", R"({"code": 0, "data": [1, 2]})", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Set before start, so the fetch made during start sees this case's body.
        setAnnouncement(QJsonDocument::fromJson(c.body).object());
        start(true);
        ASSERT_TRUE(shell());
        // Waits until the fetch has succeeded or failed, so a hidden card is a result rather than
        // a request still in flight.
        ASSERT_TRUE(QTest::qWaitFor([&] { return shell()->isAnnouncementSettled(); }, 10000));
        shell()->setCurrentIndex(3);
        EXPECT_EQ(shown(settings(), "announcementCard"), c.shown);
        if (c.shown) {
            auto *title = child<QLabel>(settings(), "announcementTitle");
            auto *body = child<QLabel>(settings(), "announcementBody");
            EXPECT_EQ(title->text(), c.title);
            EXPECT_EQ(body->text(), c.content);
            // Both labels must be plain text, which is why the markup case expects its tags back
            // unchanged instead of bold text or a link.
            EXPECT_EQ(title->textFormat(), Qt::PlainText);
            EXPECT_EQ(body->textFormat(), Qt::PlainText);
            EXPECT_TRUE(body->textInteractionFlags() & Qt::TextSelectableByMouse);
            // Closed, it stays closed through later rebuilds of this shell.
            QTest::mouseClick(child(settings(), "announcementClose"), Qt::LeftButton);
            EXPECT_FALSE(shown(settings(), "announcementCard"));
            // changed makes the shell rebuild its contents; the dismissal is kept for this shell,
            // so the card stays hidden.
            emit m_app->changed();
            EXPECT_FALSE(shown(settings(), "announcementCard"));
        }
        // Disposes this case's app and window before the next case starts a new one.
        TearDown();
    }
}

// Dismisses the card with the keyboard, then signs out and in; the new shell must fetch again and
// show the new content, although the old shell had closed the card.
TEST_F(MainShellTest, ANewShellFetchesTheAnnouncementAgain)
{
    setAnnouncement(QJsonObject{{QStringLiteral("enabled"), true},
                                {QStringLiteral("content"), QStringLiteral("第一次")}});
    start(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell()->isAnnouncementSettled(); }));
    shell()->setCurrentIndex(3);
    QWidget *close = child(settings(), "announcementClose");
    close->setFocus(); // the keyboard closes it too
    QTest::keyClick(close, Qt::Key_Return);
    EXPECT_FALSE(shown(settings(), "announcementCard"));

    // Signing out and in again makes a new shell, which asks again.
    awaitTask(m_app->logout());
    setAnnouncement(QJsonObject{{QStringLiteral("enabled"), true},
                                {QStringLiteral("content"), QStringLiteral("第二次")}});
    signIn(QStringLiteral("again"));
    ASSERT_TRUE(shell());
    ASSERT_TRUE(QTest::qWaitFor([&] { return shell()->isAnnouncementSettled(); }));
    // No tab switch is needed here, because shown measures visibility relative to the settings
    // view itself.
    EXPECT_TRUE(shown(settings(), "announcementCard"));
    EXPECT_EQ(labelText(settings(), "announcementBody"), QStringLiteral("第二次"));
}

// Checks every label of the settings tab in local mode, then that a current book reaches the book
// row and that three rows push their screens.
TEST_F(MainShellTest, LocalModeRows)
{
    start(true);
    ASSERT_TRUE(shell());
    SettingsView *view = settings();
    EXPECT_EQ(labelText(view, "appBarTitle"), QStringLiteral("账户与设置"));
    EXPECT_EQ(labelText(view, "avatarLabel"), QStringLiteral("学"));
    EXPECT_EQ(labelText(view, "nicknameLabel"), QStringLiteral("学习者"));
    EXPECT_TRUE(shown(view, "localModeBadge"));
    EXPECT_EQ(labelText(view, "localModeBadge"), QStringLiteral("本地模式"));
    EXPECT_EQ(labelText(view, "profileHint"),
              QStringLiteral("进度仅存本设备，账号登录后可同步到云端"));
    EXPECT_EQ(labelText(view, "bookRowTitle"), QStringLiteral("更换词书"));
    EXPECT_EQ(labelText(view, "bookRowSubtitle"), QStringLiteral("尚未选择词书"));
    EXPECT_EQ(labelText(view, "autoPlayRowTitle"), QStringLiteral("自动朗读单词"));
    EXPECT_EQ(labelText(view, "autoPlayRowSubtitle"), QStringLiteral("新词出现时自动播放发音"));
    EXPECT_EQ(labelText(view, "accentRowTitle"), QStringLiteral("发音风格"));
    EXPECT_EQ(labelText(view, "accentRowSubtitle"), QStringLiteral("选择单词朗读的口音"));
    EXPECT_EQ(labelText(view, "studyOrderRowTitle"), QStringLiteral("背词顺序"));
    EXPECT_EQ(labelText(view, "studyOrderRowSubtitle"), QStringLiteral("交错混合（推荐）"));
    EXPECT_TRUE(shown(view, "signInSyncRow"));
    EXPECT_EQ(labelText(view, "signInSyncRowTitle"), QStringLiteral("登录账户并同步进度"));
    EXPECT_EQ(labelText(view, "signInSyncRowSubtitle"),
              QStringLiteral("登录云端账户，实现多设备学习进度实时同步"));
    EXPECT_EQ(labelText(view, "logoutRowTitle"), QStringLiteral("退出本地模式"));
    EXPECT_TRUE(shown(view, "deleteAccountRow"));
    EXPECT_EQ(labelText(view, "deleteAccountRowSubtitle"),
              QStringLiteral("注销后将永久删除云端及本地数据"));
    EXPECT_EQ(labelText(view, "legalRowTitle"), QStringLiteral("用户协议与隐私政策"));
    EXPECT_EQ(labelText(view, "versionLabel"), QStringLiteral("v1.0.0.534 (0f992b33)"));
    const char *headers[][2] = {{"bookSectionHeader", "词书管理"},
                                {"preferencesSectionHeader", "学习偏好"},
                                {"accountSectionHeader", "账号管理"},
                                {"legalSectionHeader", "关于与法律"}};
    for (const auto &[name, text] : headers)
        EXPECT_EQ(labelText(view, name), QString::fromUtf8(text));

    // A current book shows in the book row.
    VocabularyBook book;
    book.id = 12;
    book.name = QStringLiteral("四级核心词");
    // Sets the book directly on the provider; the view takes it in only after changed is emitted
    // on the next line.
    AppProviderTestAccess::setCurrentBook(*m_app, book);
    emit m_app->changed();
    EXPECT_EQ(labelText(view, "bookRowSubtitle"), QStringLiteral("当前正在学习：四级核心词"));

    // The rows open their pages.
    clickRow("signInSyncRow");
    // The sign-in row pushes a login screen marked as opened from local mode.
    auto *login = qobject_cast<LoginScreen *>(navigator()->top());
    ASSERT_TRUE(login);
    EXPECT_TRUE(login->fromLocalMode());
    // Each pushed screen is popped, so the next clickRow works on the shell's settings again.
    navigator()->pop();
    clickRow("bookRow");
    EXPECT_EQ(navigator()->top()->objectName(), QStringLiteral("bookListScreen"));
    navigator()->pop();
    clickRow("legalRow");
    EXPECT_EQ(navigator()->top()->objectName(), QStringLiteral("legalDocumentScreen"));
    navigator()->pop();
}

// After a QR sign-in the local badge and the sign-in row are hidden and the profile hint names the
// current book; signing out then happens at once, without a dialog.
TEST_F(MainShellTest, SignedInRowsAndImmediateSignOut)
{
    start(false);
    signIn(QStringLiteral("小岚"));
    ASSERT_TRUE(shell());
    SettingsView *view = settings();
    EXPECT_EQ(labelText(view, "avatarLabel"), QStringLiteral("小"));
    EXPECT_EQ(labelText(view, "nicknameLabel"), QStringLiteral("小岚"));
    EXPECT_FALSE(shown(view, "localModeBadge"));
    EXPECT_EQ(labelText(view, "profileHint"), QStringLiteral("当前词书: 无"));
    EXPECT_FALSE(shown(view, "signInSyncRow"));
    EXPECT_EQ(labelText(view, "logoutRowTitle"), QStringLiteral("退出登录"));
    EXPECT_TRUE(shown(view, "deleteAccountRow"));

    VocabularyBook book;
    book.id = 12;
    book.name = QStringLiteral("四级核心词");
    AppProviderTestAccess::setCurrentBook(*m_app, book);
    emit m_app->changed();
    EXPECT_EQ(labelText(view, "profileHint"), QStringLiteral("当前词书: 四级核心词"));

    // An account's progress is on the server: signing out asks nothing.
    clickRow("logoutRow");
    // No confirmation dialog: for an account, the logout row signs out directly.
    EXPECT_EQ(dialog(), nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_app->isAuthenticated(); }));
    // Once signed out, the home swaps the shell for the login screen.
    EXPECT_EQ(home()->currentContent()->objectName(), QStringLiteral("loginScreen"));
}

// Each case is nickname, expected avatar text and a third value the loop does not read. An empty
// nickname gives "U"; an emoji gives the whole emoji rather than half of its surrogate pair; a
// long name gives its first letter.
TEST_F(MainShellTest, NicknameInitials)
{
    start(true);
    const QString cases[][3] = {
        {QString(), QStringLiteral("U"), QString()},
        {QStringLiteral("😀abc"), QStringLiteral("😀"), QStringLiteral("😀abc")},
        {QStringLiteral("a very long nickname that cannot fit on one line of the profile card at "
                        "its normal size"),
         QStringLiteral("a"), QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c[0].toStdString());
        AppProviderTestAccess::setSignedIn(*m_app, c[0]);
        emit m_app->changed();
        EXPECT_EQ(labelText(settings(), "avatarLabel"), c[1]);
        EXPECT_EQ(labelText(settings(), "nicknameLabel"), c[0]);
    }
    // The long name is drawn smaller rather than cut off.
    shell()->setCurrentIndex(3);
    // Lets the tab switch and layout take effect before the label is measured.
    QApplication::processEvents();
    auto *name = child<QLabel>(settings(), "nicknameLabel");
    // Text width no larger than the label's contents means the font was reduced; an elided text
    // would not be equal to the nickname checked above.
    EXPECT_LE(name->fontMetrics().horizontalAdvance(name->text()), name->contentsRect().width());
}

// The toggle starts on and each change, by mouse or by Space, reaches both the app and the stored
// preference; the two accent buttons act as an exclusive pair in which pressing the selected one
// keeps it selected.
TEST_F(MainShellTest, PreferencesCardChangesTheSettings)
{
    start(true);
    shell()->setCurrentIndex(3);
    auto *autoPlay = child<ToggleSwitch>(settings(), "autoPlaySwitch");
    ASSERT_TRUE(autoPlay);
    EXPECT_TRUE(autoPlay->isChecked());
    QTest::mouseClick(autoPlay, Qt::LeftButton);
    EXPECT_FALSE(m_app->autoPlayWord());
    EXPECT_FALSE(Preferences::instance().boolValue(PrefKey::autoPlayWord));
    autoPlay->setFocus();
    QTest::keyClick(autoPlay, Qt::Key_Space);
    EXPECT_TRUE(m_app->autoPlayWord());
    EXPECT_TRUE(autoPlay->isChecked());

    auto *us = child<QPushButton>(settings(), "accentUs");
    auto *uk = child<QPushButton>(settings(), "accentUk");
    // US is selected when nothing else has been chosen.
    EXPECT_TRUE(us->isChecked());
    EXPECT_FALSE(uk->isChecked());
    QTest::mouseClick(uk, Qt::LeftButton);
    EXPECT_EQ(m_app->accent(), QStringLiteral("uk"));
    EXPECT_TRUE(uk->isChecked());
    EXPECT_FALSE(us->isChecked());
    QTest::mouseClick(uk, Qt::LeftButton); // pressing the selected one keeps it
    EXPECT_TRUE(uk->isChecked());
    us->setFocus();
    QTest::keyClick(us, Qt::Key_Return);
    EXPECT_EQ(m_app->accent(), QStringLiteral("us"));
    EXPECT_TRUE(us->isChecked());
}

// An unknown stored order is shown with the interleaved label yet stays stored as it is, and the
// dialog then checks no radio; only picking a row stores a new value.
TEST_F(MainShellTest, StudyOrderDialog)
{
    Preferences::instance().setText(PrefKey::studyOrder, QStringLiteral("sepia"));
    start(true);
    EXPECT_EQ(m_app->studyOrderLabel(), QStringLiteral("交错混合（推荐）"));
    EXPECT_EQ(labelText(settings(), "studyOrderRowSubtitle"), QStringLiteral("交错混合（推荐）"));

    const char *radios[] = {"studyOrderInterleavedRadio", "studyOrderNewFirstRadio",
                            "studyOrderReviewFirstRadio"};
    clickRow("studyOrderRow");
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("studyOrderDialog"));
    EXPECT_EQ(labelText(dialog(), "studyOrderDialogTitle"), QStringLiteral("设置背词顺序"));
    EXPECT_EQ(labelText(dialog(), "studyOrderNewFirstSubtitle"),
              QStringLiteral("先背完今日新词，再集中复习旧词（适合冲刺刷词）"));
    // With an unknown value, none of the three radios is checked.
    for (const char *radio : radios)
        EXPECT_FALSE(child<QRadioButton>(dialog(), radio)->isChecked())
            << radio << " unknown order";

    // "取消" and Escape leave it unchanged.
    QTest::mouseClick(child(dialog(), "studyOrderCancel"), Qt::LeftButton);
    EXPECT_EQ(dialog(), nullptr);
    clickRow("studyOrderRow");
    QTest::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_EQ(dialog(), nullptr);
    // Neither cancel nor Escape replaced the unknown value.
    EXPECT_EQ(m_app->studyOrder(), QStringLiteral("sepia"));

    struct Pick
    {
        const char *row;
        QString value;
        QString label;
        // Index into radios of the button that must be checked after this pick, e.g. review_first
        // is 2, studyOrderReviewFirstRadio.
        int radio;
    };
    const Pick picks[] = {
        {"studyOrderNewFirst", QStringLiteral("new_first"), QStringLiteral("新词优先"), 1},
        {"studyOrderReviewFirst", QStringLiteral("review_first"), QStringLiteral("复习优先"), 2},
        {"studyOrderInterleaved", QStringLiteral("interleaved"), QStringLiteral("交错混合（推荐）"),
         0},
    };
    for (const Pick &pick : picks) {
        SCOPED_TRACE(pick.row);
        clickRow("studyOrderRow");
        ASSERT_TRUE(dialog());
        // Keyboard: the row is activated with Enter.
        QWidget *row = child(dialog(), pick.row);
        row->setFocus();
        // Enter on a focused row picks it and closes the dialog at once.
        QTest::keyClick(row, Qt::Key_Return);
        EXPECT_EQ(dialog(), nullptr);
        EXPECT_EQ(m_app->studyOrder(), pick.value);
        EXPECT_EQ(labelText(settings(), "studyOrderRowSubtitle"), pick.label);
        clickRow("studyOrderRow");
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(child<QRadioButton>(dialog(), radios[i])->isChecked(), i == pick.radio);
        // Closed with Escape, so the next iteration's clickRow opens a new dialog.
        QTest::keyClick(dialog(), Qt::Key_Escape);
    }
}

// The account token is read before deletion; after confirming, the server must refuse that same
// token on a sync request with 403, while the app shows a snack bar and returns to the login
// screen.
TEST_F(MainShellTest, DeleteAccountDialog)
{
    start(false);
    signIn(QStringLiteral("to-delete"));
    const QByteArray token = Preferences::instance().text(PrefKey::accessToken).toUtf8();
    clickRow("deleteAccountRow");
    ASSERT_TRUE(dialog());
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("deleteAccountDialog"));
    EXPECT_EQ(labelText(dialog(), "deleteAccountDialogTitle"), QStringLiteral("注销账号确认"));
    EXPECT_EQ(
        labelText(dialog(), "deleteAccountDialogBody"),
        QStringLiteral("注销账号为不可逆操作！\n\n注销后，您在云端和本地保存的背词进度、名片资料及"
                       "学习日志将被永久删除且无法恢复。是否确认注销？"));
    EXPECT_EQ(child<QPushButton>(dialog(), "deleteAccountDialogConfirm")->text(),
              QStringLiteral("确认注销"));
    // The safe answer has the focus.
    EXPECT_TRUE(child<QPushButton>(dialog(), "deleteAccountDialogCancel")->hasFocus());
    QTest::mouseClick(child(dialog(), "deleteAccountDialogCancel"), Qt::LeftButton);
    EXPECT_EQ(dialog(), nullptr);
    EXPECT_TRUE(m_app->isAuthenticated());

    clickRow("deleteAccountRow");
    // The second opening of the dialog is confirmed.
    QTest::mouseClick(child(dialog(), "deleteAccountDialogConfirm"), Qt::LeftButton);
    EXPECT_EQ(dialog(), nullptr);
    // The snack bar appears only after the server call has finished, so it is waited for.
    ASSERT_TRUE(QTest::qWaitFor([&] { return SnackBar::current(navigator()) != nullptr; }));
    EXPECT_EQ(SnackBar::current(navigator())->text(),
              QStringLiteral("账号及个人数据已成功注销并清理"));
    EXPECT_FALSE(m_app->isAuthenticated());
    EXPECT_EQ(home()->currentContent()->objectName(), QStringLiteral("loginScreen"));
    EXPECT_EQ(server().post(QStringLiteral("/api/progress/sync"), "{}", token).status, 403);
}

// Seeds a book with five words and a progress row for each, three of them marked learned, plus
// three study log rows whose last has only zeros; the dialog must count 3 learned words and 2
// days, the all-zero row not counted as a study day.
TEST_F(MainShellTest, LeavingLocalModeAsksAndNamesWhatIsErased)
{
    start(true);
    onDb([](SQLite::Database &db) {
        addBook(db, 12, 5);
        addWords(db, 12, 1201, 5);
        putUnlearned(db, 12, 1201, 5);
        for (qint64 id : {1201, 1202, 1203}) {
            Progress learned;
            learned.wordId = id;
            learned.bookId = 12;
            learned.status = 1;
            learned.nextReview = QStringLiteral("2030-01-01T00:00:00.000");
            putProgress(db, learned);
        }
        db.exec("INSERT INTO study_logs VALUES ('2026-12-01', 3, 0, 120), "
                "('2026-12-02', 0, 2, 60), ('2026-12-03', 0, 0, 0)");
    });

    clickRow("logoutRow");
    // The dialog comes up only after the counts have been read in the background, hence the long
    // wait.
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("localExitDialog"));
    EXPECT_EQ(labelText(dialog(), "localExitDialogTitle"), QStringLiteral("退出本地模式"));
    const QString body = labelText(dialog(), "localExitDialogBody");
    EXPECT_TRUE(body.contains(QStringLiteral("已学单词 3 个"))) << body.toStdString();
    EXPECT_TRUE(body.contains(QStringLiteral("学习记录 2 天"))) << body.toStdString();
    EXPECT_EQ(child<QPushButton>(dialog(), "localExitDialogCancel")->text(),
              QStringLiteral("取消"));
    auto *confirm = child<QPushButton>(dialog(), "localExitDialogConfirm");
    EXPECT_EQ(confirm->property("variant").toString(), QStringLiteral("danger"));

    // Cancel (here Escape) keeps everything.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_EQ(dialog(), nullptr);
    settleBackground();
    EXPECT_TRUE(m_app->isLocalMode());
    EXPECT_EQ(rows("progress"), 5);
    EXPECT_EQ(rows("study_logs"), 3);
    clickRow("logoutRow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
    QTest::mouseClick(child(dialog(), "localExitDialogCancel"), Qt::LeftButton);
    settleBackground();
    // Cancelling leaves the app in local mode, which still reports isAuthenticated as true.
    EXPECT_TRUE(m_app->isAuthenticated());
    EXPECT_EQ(rows("progress"), 5);

    // Only the red button erases.
    clickRow("logoutRow");
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
    // Only the confirm button, styled with the danger variant, signs out of local mode and empties
    // both tables.
    QTest::mouseClick(child(dialog(), "localExitDialogConfirm"), Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_app->isAuthenticated(); }));
    EXPECT_EQ(home()->currentContent()->objectName(), QStringLiteral("loginScreen"));
    EXPECT_EQ(rows("progress"), 0);
    EXPECT_EQ(rows("study_logs"), 0);
}

// A sign-in reported invalid must show exactly one dialog however often the shell rebuilds while
// it is pending or open; the dialog cannot be escaped, its button signs out and clears the
// message, and a later sign-in can be reported invalid again with a new message.
TEST_F(MainShellTest, TokenDialogOnceAcrossRebuildsAndAgainAfterANewSignIn)
{
    start(false);
    signIn(QStringLiteral("token-1"));
    // The tabs' first loads notify while the home builds the shell: still one shell.
    EXPECT_EQ(m_window->findChildren<MainShell *>().size(), 1);
    m_app->_handleSignInInvalid(QStringLiteral("账号已在其他设备登录"));
    // A rebuild while the report is still pending must not lead to a second dialog.
    emit m_app->changed(); // a second rebuild while it is pending
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
    emit m_app->changed();
    QApplication::processEvents();
    EXPECT_EQ(dialogCount(), 1);
    EXPECT_EQ(dialog()->objectName(), QStringLiteral("tokenInvalidDialog"));
    EXPECT_EQ(labelText(dialog(), "tokenInvalidTitle"), QStringLiteral("登录失效"));
    EXPECT_EQ(labelText(dialog(), "tokenInvalidMessage"), QStringLiteral("账号已在其他设备登录"));
    // It must be answered.
    QTest::keyClick(dialog(), Qt::Key_Escape);
    EXPECT_TRUE(dialog());
    auto *again = child<QPushButton>(dialog(), "tokenInvalidSignIn");
    EXPECT_EQ(again->text(), QStringLiteral("重新登录"));
    EXPECT_TRUE(again->hasFocus());
    QTest::keyClick(again, Qt::Key_Return);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !m_app->isAuthenticated(); }));
    EXPECT_EQ(dialog(), nullptr);
    // Answering clears the stored message, so the next sign-in starts without a pending report.
    EXPECT_FALSE(m_app->tokenInvalidMessage());
    EXPECT_EQ(home()->currentContent()->objectName(), QStringLiteral("loginScreen"));

    signIn(QStringLiteral("token-2"));
    ASSERT_TRUE(shell());
    m_app->_handleSignInInvalid(QStringLiteral("登录已过期"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
    EXPECT_EQ(labelText(dialog(), "tokenInvalidMessage"), QStringLiteral("登录已过期"));
    // The new report replaces the old one instead of adding a dialog.
    EXPECT_EQ(dialogCount(), 1);
}

// A 403 from the sync endpoint must bring up the invalid-sign-in dialog with its default message,
// and still does so after signing out and in a second time.
TEST_F(MainShellTest, ServerRefusingTheSignInAgainAfterANewSignInIsReportedAgain)
{
    start(false);
    for (const char *nickname : {"refused-1", "refused-2"}) {
        SCOPED_TRACE(nickname);
        signIn(QString::fromLatin1(nickname));
        ASSERT_TRUE(shell());
        // The server fails only the next request to this path with 403, so later requests pass
        // again.
        server().control(QStringLiteral("fail"),
                         {{QStringLiteral("path"), QStringLiteral("/api/progress/sync")},
                          {QStringLiteral("status"), 403},
                          {QStringLiteral("count"), 1}});
        // The sync task itself must end in failure.
        EXPECT_TRUE(failureOf(m_app->syncWithServer()));
        ASSERT_TRUE(QTest::qWaitFor([&] { return dialog() != nullptr; }, 15000));
        EXPECT_EQ(labelText(dialog(), "tokenInvalidMessage"),
                  QStringLiteral("登录状态无效，请重新登录"));
        EXPECT_EQ(dialogCount(), 1);
        QTest::mouseClick(child(dialog(), "tokenInvalidSignIn"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !m_app->isAuthenticated(); }));
        EXPECT_EQ(dialog(), nullptr);
    }
}

// Tab pages are made once per shell: Ctrl+number, clicks and Enter on a tab button move between
// the same four pages, and a rebuild keeps both the pages and the current index.
TEST_F(MainShellTest, TabsByClickAndCtrlNumberKeepTheirPages)
{
    start(true);
    MainShell *main = shell();
    ASSERT_TRUE(main);
    EXPECT_EQ(main->currentIndex(), 0);
    const QWidget *pages[] = {main->tabPage(0), main->tabPage(1), main->tabPage(2),
                              main->tabPage(3)};
    const char *tabs[][2] = {
        {"tabStudy", "背词"}, {"tabTest", "测试"}, {"tabStats", "统计"}, {"tabSettings", "设置"}};
    for (int i = 0; i < 4; ++i) {
        auto *button = child<QToolButton>(main, tabs[i][0]);
        EXPECT_EQ(button->text(), QString::fromUtf8(tabs[i][1]));
        EXPECT_EQ(button->accessibleName(), QString::fromUtf8(tabs[i][1]));
    }
    EXPECT_EQ(pages[0]->objectName(), QStringLiteral("studyScreen"));
    EXPECT_EQ(pages[1]->objectName(), QStringLiteral("testScreen"));
    EXPECT_EQ(pages[2]->objectName(), QStringLiteral("statsScreen"));
    EXPECT_EQ(pages[3], main->settingsView());

    // Key_1 + i selects index i, so Ctrl+4 opens settings; the order makes every press change tab.
    for (int i : {3, 1, 2, 0}) {
        QTest::keyClick(m_window.get(), Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
        EXPECT_EQ(main->currentIndex(), i);
        EXPECT_TRUE(pages[i]->isVisible());
        EXPECT_TRUE(child<QToolButton>(main, tabs[i][0])->isChecked());
    }
    QTest::mouseClick(child(main, "tabStats"), Qt::LeftButton);
    EXPECT_EQ(main->currentIndex(), 2);
    auto *testTab = child(main, "tabTest");
    testTab->setFocus();
    QTest::keyClick(testTab, Qt::Key_Return);
    EXPECT_EQ(main->currentIndex(), 1);
    emit m_app->changed();
    // The pages recorded before the rebuild must be the very objects returned afterwards.
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(main->tabPage(i), pages[i]) << "tab pages are made once";
    EXPECT_EQ(main->currentIndex(), 1);

    // Tab walks every control of the settings.
    main->setCurrentIndex(3);
    child(settings(), "bookRow")->setFocus();
    QStringList reached;
    // Twelve presses, more than the nine controls listed, so the walk can pass other focusable
    // widgets and still reach them all.
    for (int i = 0; i < 12; ++i) {
        ASSERT_TRUE(QApplication::focusWidget());
        reached << QApplication::focusWidget()->objectName();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char *name : {"bookRow", "autoPlaySwitch", "accentUs", "accentUk", "studyOrderRow",
                             "signInSyncRow", "logoutRow", "deleteAccountRow", "legalRow"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name))) << name;
}

// Selects a seeded book of five new words, learns one word with the keyboard alone and expects the
// stats tab to show it without a refresh; every widget Tab reaches from the tab bar must carry an
// accessible name.
TEST_F(MainShellTest, StatsTabShowsWhatTheStudyTabJustLearnedAndIsKeyboardReachable)
{
    onDb([](SQLite::Database &db) {
        addBook(db, 12, 5);
        addWords(db, 12, 1201, 5);
        putUnlearned(db, 12, 1201, 5);
    });
    Preferences::instance().setInt(PrefKey::selectedBookId, 12);
    start(true);
    ASSERT_TRUE(shell());
    ASSERT_TRUE(m_app->currentBook());
    auto *stats = qobject_cast<StatsScreen *>(shell()->tabPage(2));
    ASSERT_TRUE(stats);
    // Ctrl+3 is index 2, the statistics page.
    QTest::keyClick(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !stats->isLoading(); }, 15000));
    EXPECT_EQ(labelText(stats, "statsNewWordsCardValue"), QStringLiteral("0 个"));
    EXPECT_EQ(labelText(stats, "statsDaysCardValue"), QStringLiteral("0 天"));
    EXPECT_TRUE(shown(stats, "statsLogsEmpty"));

    // A session in the study tab, by keyboard: start, reveal, "认识", leave.
    QTest::keyClick(m_window.get(), Qt::Key_1, Qt::ControlModifier);
    auto *startButton = child<QPushButton>(shell()->tabPage(0), "studyStart");
    ASSERT_TRUE(startButton);
    // The start button has this text only once the study tab has loaded the book.
    ASSERT_TRUE(QTest::qWaitFor([&] { return startButton->text() == QStringLiteral("开始背单词"); },
                                15000));
    startButton->setFocus();
    QTest::keyClick(startButton, Qt::Key_Space);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return navigator()->top()->objectName() == QLatin1String("recitingScreen"); }));
    auto *reciting = qobject_cast<RecitingScreen *>(navigator()->top());
    ASSERT_TRUE(reciting);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !reciting->isLoading(); }, 15000));
    // Space reveals the card; the key 3 below is the "认识" answer named in the comment above.
    QTest::keyClick(reciting, Qt::Key_Space);
    EXPECT_TRUE(reciting->isRevealed());
    QTest::keyClick(reciting, Qt::Key_3);
    // The answer is stored in the background, hence the wait on the app's count.
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->todayLearnedNewCount() == 1; }, 15000));
    QTest::keyClick(reciting, Qt::Key_Escape);
    // Escape leaves the reciting screen, and depth 1 means only the home remains on the stack.
    ASSERT_TRUE(QTest::qWaitFor([&] { return navigator()->depth() == 1; }, 15000));
    settleBackground();

    // The statistics reloaded on their own: nothing to press.
    QTest::keyClick(m_window.get(), Qt::Key_3, Qt::ControlModifier);
    // The values change without any action, so the stats reloaded after the session.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return labelText(stats, "statsDaysCardValue") == QStringLiteral("1 天"); }, 15000));
    EXPECT_EQ(labelText(stats, "statsNewWordsCardValue"), QStringLiteral("1 个"));
    ASSERT_EQ(stats->logs().size(), 1);
    EXPECT_EQ(stats->logs().first().date, m_app->_getTodayDateStr());
    EXPECT_EQ(stats->logs().first().newWordsCount, 1);
    EXPECT_FALSE(shown(stats, "statsLogsEmpty"));

    // From the tab bar, Tab reaches the refresh button and the day tiles.
    QWidget *tab = child(shell(), "tabStats");
    tab->setFocus();
    QStringList reached;
    // The loop stops early when nothing has focus, so a lost focus chain shows up as missing names
    // below rather than as a crash.
    for (int i = 0; i < 10 && QApplication::focusWidget(); ++i) {
        reached << QApplication::focusWidget()->objectName();
        EXPECT_FALSE(QApplication::focusWidget()->accessibleName().isEmpty())
            << reached.last().toStdString();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    for (const char *name : {"statsRefresh", "statsScroll", "statsLogList"})
        EXPECT_TRUE(reached.contains(QString::fromLatin1(name)))
            << name << " " << reached.join(QLatin1Char(',')).toStdString();
}

// Only a change to Active checks the day: after an old queue date is planted, going Inactive keeps
// it, and returning to Active sets it to today.
TEST_F(MainShellTest, EachReturnToTheForegroundChecksTheDay)
{
    start(true);
    ASSERT_TRUE(shell());
    // Puts the app in the active state first, so the last signal is a return from Inactive.
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    AppProviderTestAccess::setQueueDate(*m_app, QStringLiteral("2000-01-01"));
    emit qApp->applicationStateChanged(Qt::ApplicationInactive);
    EXPECT_EQ(m_app->queueDate(), QStringLiteral("2000-01-01")) << "leaving checks nothing";
    emit qApp->applicationStateChanged(Qt::ApplicationActive);
    ASSERT_TRUE(QTest::qWaitFor([&] { return m_app->queueDate() == m_app->_getTodayDateStr(); }));
}
