/*
 * Builds the account-and-settings tab as a scroll area of cards in a column capped at
 * kContentMaxWidth, and keeps it in step with AppProvider. The constructor lays out every widget
 * once; refresh() later rewrites their text and visibility from m_app without rebuilding anything.
 * Row and switch actions go one way: to an AppProvider update call, or to a page or dialog opened
 * on the Navigator found from this widget. Dialog results come back through Dialog::finished.
 * Account deletion and leaving run as coroutines that re-check the view and the navigator after
 * each await, and m_leaving keeps a single local-exit question open at a time.
 */
#include "screens/settings_view.h"

#include "navigation/dialog.h"
#include "navigation/navigator.h"
#include "screens/legal_document_screen.h"
#include "screens/login_screen.h"
#include "screens/main_shell_pages.h"
#include "screens/settings_announcement_card.h"
#include "screens/settings_confirm_dialog.h"
#include "screens/settings_study_order_dialog.h"
#include "services/app_provider.h"
#include "services/db_service.h"
#include "theme/theme.h"
#include "utils/build_config.h"
#include "utils/log.h"
#include "widgets/app_bar.h"
#include "widgets/list_row.h"
#include "widgets/snack_bar.h"
#include "widgets/toggle_switch.h"
#include "widgets/ui_kit.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>

namespace {

constexpr int kContentMaxWidth = 640;

// A label drawn on a filled shape: the round avatar or the small badge.
class FilledLabel : public QLabel
{
public:
    // AvatarCircle paints a primary-coloured circle with onPrimary text. WarningPill paints a
    // warning colour at 18% opacity as a capsule, with text in the full warning colour.
    enum class Fill { AvatarCircle, WarningPill };

    FilledLabel(const QString &objectName, Fill fill)
        : m_fill(fill)
    {
        setObjectName(objectName);
        setAlignment(Qt::AlignCenter);
        setTextFormat(Qt::PlainText);
    }

protected:
    // Paints the shape and the text itself without calling QLabel::paintEvent, so the colours come
    // from Theme::current() at every repaint.
    void paintEvent(QPaintEvent *) override
    {
        const ColorRoles &roles = Theme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        // The shape is inset by half a pixel so its antialiased edge is not clipped at the widget
        // border.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
        if (m_fill == Fill::AvatarCircle) {
            painter.setBrush(roles.primary);
            painter.drawEllipse(area);
            painter.setPen(roles.onPrimary);
        } else {
            QColor tint = roles.warning;
            tint.setAlphaF(0.18f);
            painter.setBrush(tint);
            // A corner radius of half the height makes both ends fully round, whatever the badge's
            // width.
            painter.drawRoundedRect(area, area.height() / 2, area.height() / 2);
            painter.setPen(roles.warning);
        }
        painter.setFont(font());
        // The text is centred in the whole rect, so content margins set on the label only enlarge
        // its size hint and do not move the text.
        painter.drawText(rect(), Qt::AlignCenter, text());
    }

private:
    Fill m_fill;
};

// One line of text whose font shrinks until the text fits its width.
class ScaleDownLabel : public QLabel
{
public:
    explicit ScaleDownLabel(const QString &objectName)
    {
        setObjectName(objectName);
        setTextFormat(Qt::PlainText);
        // Its natural width when there is room, less (down to nothing) when not.
        setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        m_base = font();
        // The base font, bold and 1.25 times the default point size, is the largest the label
        // uses; fit() only ever shrinks from it.
        m_base.setPointSizeF(m_base.pointSizeF() * 1.25);
        m_base.setBold(true);
        setFont(m_base);
    }

    void setFittedText(const QString &text)
    {
        setText(text);
        fit();
    }

    // A minimum width of 0 lets the layout squeeze the label below its text width, and fit() then
    // shrinks the font rather than eliding the text.
    QSize minimumSizeHint() const override { return {0, QFontMetrics(m_base).height()}; }
    QSize sizeHint() const override
    {
        // The hint is measured with the base font, not the current one, so a shrunk label still
        // asks for its full width when space returns.
        return {QFontMetrics(m_base).horizontalAdvance(text()), QFontMetrics(m_base).height()};
    }

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QLabel::resizeEvent(event);
        fit();
    }

private:
    // First scales the size in proportion to the room with a 2% margin, then steps down by 0.5 pt
    // until the text fits, never below 1 pt. For example, a 15 pt base and text needing 300 px in
    // 200 px of room gives 15 × 200 / 300 × 0.98 = 9.8 pt, which is lowered further only if it
    // still measures over 200.
    void fit()
    {
        QFont fitted = m_base;
        const int room = contentsRect().width();
        const int needed = QFontMetrics(m_base).horizontalAdvance(text());
        // A width of 0 (not laid out yet) or text that already fits keeps the base font, which
        // also restores it after the label has grown again.
        if (room > 0 && needed > room) {
            fitted.setPointSizeF(std::max(1.0, m_base.pointSizeF() * room / needed * 0.98));
            while (fitted.pointSizeF() > 1.0 &&
                   QFontMetrics(fitted).horizontalAdvance(text()) > room)
                fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
        }
        // The font is set only when it differs, so repeated fits with the same result leave the
        // widget untouched.
        if (fitted != font())
            setFont(fitted);
    }

    QFont m_base;
};

// Starts work the screen does not wait for; a failure is only logged.
QCoro::Task<> runDetached(QCoro::Task<> task, QString what)
{
    // The coroutine owns the task it was given and awaits it inside try, so a std::exception
    // thrown by the work ends up in the log instead of propagating. what is the log prefix; the
    // callers end it with a colon.
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AppProvider] ") + what + QString::fromUtf8(e.what()));
    }
}

// Rows are stacked without spacing, with a divider between each pair. The layout items therefore
// alternate row, divider, row, so item 1 is the divider after the first row, and refresh() relies
// on that index.
QFrame *cardWithRows(const QString &objectName, const QList<QWidget *> &rows)
{
    QFrame *card = UiKit::card(objectName);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 4, 0, 4);
    layout->setSpacing(0);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (i > 0)
            layout->addWidget(UiKit::divider());
        layout->addWidget(rows[i]);
    }
    return card;
}

} // namespace

SettingsView::SettingsView(AppProvider *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("settingsView"));
    setAccessibleName(QStringLiteral("账户与设置"));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *bar = new AppBar(QStringLiteral("账户与设置"), false);
    bar->setObjectName(QStringLiteral("settingsAppBar"));
    outer->addWidget(bar);

    // The scroll area takes no focus, so Tab moves straight between the rows' own controls.
    m_scroll = new QScrollArea;
    m_scroll->setObjectName(QStringLiteral("settingsScroll"));
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setFocusPolicy(Qt::NoFocus);
    auto *viewport = new QWidget;
    viewport->setObjectName(QStringLiteral("settingsContent"));
    auto *centring = new QHBoxLayout(viewport);
    centring->setContentsMargins(20, 16, 20, 24);
    auto *column = new QWidget;
    column->setMaximumWidth(kContentMaxWidth);
    centring->addWidget(column);
    auto *list = new QVBoxLayout(column);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(10);

    // The card stays hidden until setAnnouncement() accepts an announcement. Its close request is
    // forwarded as this view's announcementClosed signal, signal to signal.
    m_announcement = new SettingsAnnouncementCard;
    m_announcement->hide();
    list->addWidget(m_announcement);
    connect(m_announcement, &SettingsAnnouncementCard::closeRequested, this,
            &SettingsView::announcementClosed);

    list->addWidget(buildProfileCard());

    list->addWidget(sectionHeader(QStringLiteral("bookSectionHeader"), QStringLiteral("词书管理")));
    m_bookRow = new ListRow(QStringLiteral("bookRow"), QStringLiteral("更换词书"));
    m_bookRow->setTrailingText(QStringLiteral("›"));
    list->addWidget(cardWithRows(QStringLiteral("bookCard"), {m_bookRow}));
    connect(m_bookRow, &ListRow::clicked, this, &SettingsView::openBookList);

    list->addWidget(
        sectionHeader(QStringLiteral("preferencesSectionHeader"), QStringLiteral("学习偏好")));
    list->addWidget(buildPreferencesCard());

    list->addWidget(
        sectionHeader(QStringLiteral("accountSectionHeader"), QStringLiteral("账号管理")));
    list->addWidget(buildAccountCard());

    list->addWidget(
        sectionHeader(QStringLiteral("legalSectionHeader"), QStringLiteral("关于与法律")));
    // The legal row is not kept as a member because refresh() never changes it.
    auto *legalRow = new ListRow(QStringLiteral("legalRow"), QStringLiteral("用户协议与隐私政策"));
    legalRow->setTrailingText(QStringLiteral("›"));
    list->addWidget(cardWithRows(QStringLiteral("legalCard"), {legalRow}));
    connect(legalRow, &ListRow::clicked, this, &SettingsView::openLegalDocuments);

    // The version text comes from BuildConfig at construction and is not re-read by refresh().
    QLabel *version =
        UiKit::label(QStringLiteral("versionLabel"),
                     QStringLiteral("v") + BuildConfig::versionText(), UiKit::TextStyle::Caption);
    UiKit::setTextRole(version, UiKit::TextRole::Secondary);
    version->setAlignment(Qt::AlignCenter);
    version->setContentsMargins(0, 12, 0, 0);
    list->addWidget(version);
    list->addStretch();

    m_scroll->setWidget(viewport);
    outer->addWidget(m_scroll, 1);
    // The first refresh() fills the labels, switches and rows built above from the current state.
    refresh();
}

QLabel *SettingsView::sectionHeader(const QString &objectName, const QString &text)
{
    QLabel *header = UiKit::label(objectName, text, UiKit::TextStyle::Label);
    UiKit::setTextStyle(header, UiKit::TextStyle::Label, true);
    UiKit::setTextRole(header, UiKit::TextRole::Primary);
    header->setContentsMargins(8, 8, 0, 0);
    return header;
}

QWidget *SettingsView::buildProfileCard()
{
    QFrame *card = UiKit::card(QStringLiteral("profileCard"));
    auto *row = new QHBoxLayout(card);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(14);
    m_avatar = new FilledLabel(QStringLiteral("avatarLabel"), FilledLabel::Fill::AvatarCircle);
    UiKit::setTextStyle(m_avatar, UiKit::TextStyle::Headline, true);
    // The avatar is a square twice the line height of its Headline font, so it scales with the
    // font and not with a fixed pixel count.
    const int avatarSize = QFontMetrics(m_avatar->font()).height() * 2;
    m_avatar->setFixedSize(avatarSize, avatarSize);
    row->addWidget(m_avatar, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(6);
    auto *nameRow = new QHBoxLayout;
    nameRow->setSpacing(8);
    auto *nickname = new ScaleDownLabel(QStringLiteral("nicknameLabel"));
    // Stored as a plain QLabel; refresh() casts it back to ScaleDownLabel to reach
    // setFittedText().
    m_nickname = nickname;
    nameRow->addWidget(m_nickname);
    m_localBadge =
        new FilledLabel(QStringLiteral("localModeBadge"), FilledLabel::Fill::WarningPill);
    m_localBadge->setText(QStringLiteral("本地模式"));
    UiKit::setTextStyle(m_localBadge, UiKit::TextStyle::Caption, true);
    m_localBadge->setContentsMargins(10, 2, 10, 2);
    // The fixed size adds 20 × 4 to the size hint, because paintEvent fills the whole rect and the
    // capsule needs room around the text.
    m_localBadge->setFixedSize(m_localBadge->sizeHint() + QSize(20, 4));
    nameRow->addWidget(m_localBadge, 0, Qt::AlignVCenter);
    nameRow->addStretch(1);
    texts->addLayout(nameRow);
    // The hint starts empty and is filled by refresh() according to the mode.
    m_profileHint = UiKit::label(QStringLiteral("profileHint"), {}, UiKit::TextStyle::Caption);
    UiKit::setTextRole(m_profileHint, UiKit::TextRole::Secondary);
    m_profileHint->setWordWrap(true);
    texts->addWidget(m_profileHint);
    row->addLayout(texts, 1);
    return card;
}

QWidget *SettingsView::buildPreferencesCard()
{
    auto *autoPlayRow = new ListRow(QStringLiteral("autoPlayRow"), QStringLiteral("自动朗读单词"),
                                    QStringLiteral("新词出现时自动播放发音"));
    m_autoPlay = new ToggleSwitch(QStringLiteral("autoPlaySwitch"));
    m_autoPlay->setAccessibleName(QStringLiteral("自动朗读单词"));
    m_autoPlay->setAccessibleDescription(QStringLiteral("新词出现时自动播放发音"));
    autoPlayRow->setTrailing(m_autoPlay);
    // The switch is the one stop of this row for the keyboard.
    autoPlayRow->setFocusPolicy(Qt::NoFocus);
    // A click anywhere on the row is forwarded to the switch's click slot, so the row is a larger
    // target for the same control.
    connect(autoPlayRow, &ListRow::clicked, m_autoPlay, &ToggleSwitch::click);
    // Only this clicked handler writes the value to m_app. refresh() sets the switch with
    // setChecked().
    connect(m_autoPlay, &ToggleSwitch::clicked, this, [this](bool on) {
        if (m_app)
            m_app->updateAutoPlayWord(on);
    });

    auto *accentRow = new ListRow(QStringLiteral("accentRow"), QStringLiteral("发音风格"),
                                  QStringLiteral("选择单词朗读的口音"));
    accentRow->setFocusPolicy(Qt::NoFocus);
    // The row itself has no action, so it shows an arrow cursor and takes no focus; the two
    // buttons inside it are the controls.
    accentRow->setCursor(Qt::ArrowCursor);
    auto *toggle = new QWidget;
    toggle->setObjectName(QStringLiteral("accentToggle"));
    auto *toggleLayout = new QHBoxLayout(toggle);
    toggleLayout->setContentsMargins(0, 0, 0, 0);
    toggleLayout->setSpacing(4);
    m_accentUs = UiKit::button(QStringLiteral("accentUs"), QStringLiteral("美音"));
    m_accentUk = UiKit::button(QStringLiteral("accentUk"), QStringLiteral("英音"));
    // Each click toggles a checkable button first, and syncAccentButtons() then sets both buttons
    // from m_app. For example, clicking the already-selected "us" button would uncheck it, and the
    // sync checks it again.
    for (QPushButton *button : {m_accentUs, m_accentUk}) {
        button->setCheckable(true);
        button->setAutoDefault(true); // Enter presses it as Space does
        toggleLayout->addWidget(button);
    }
    accentRow->setTrailing(toggle);
    connect(m_accentUs, &QPushButton::clicked, this, [this] {
        if (m_app)
            m_app->updateAccent(QStringLiteral("us"));
        syncAccentButtons();
    });
    connect(m_accentUk, &QPushButton::clicked, this, [this] {
        if (m_app)
            m_app->updateAccent(QStringLiteral("uk"));
        syncAccentButtons();
    });

    m_studyOrderRow = new ListRow(QStringLiteral("studyOrderRow"), QStringLiteral("背词顺序"));
    m_studyOrderRow->setTrailingText(QStringLiteral("›"));
    connect(m_studyOrderRow, &ListRow::clicked, this, &SettingsView::chooseStudyOrder);

    return cardWithRows(QStringLiteral("preferencesCard"),
                        {autoPlayRow, accentRow, m_studyOrderRow});
}

QWidget *SettingsView::buildAccountCard()
{
    m_signInRow = new ListRow(QStringLiteral("signInSyncRow"), QStringLiteral("登录账户并同步进度"),
                              QStringLiteral("登录云端账户，实现多设备学习进度实时同步"));
    m_signInRow->setTrailingText(QStringLiteral("›"));
    connect(m_signInRow, &ListRow::clicked, this, &SettingsView::openSignIn);

    m_logoutRow = new ListRow(QStringLiteral("logoutRow"), QStringLiteral("退出登录"));
    // The returned coroutine task is not kept, and the row does not wait for it.
    connect(m_logoutRow, &ListRow::clicked, this, [this] { leave(); });

    m_deleteRow = new ListRow(QStringLiteral("deleteAccountRow"), QStringLiteral("注销账号"),
                              QStringLiteral("注销后将永久删除云端及本地数据"));
    // The delete row's title uses the error text role to mark the action as destructive.
    UiKit::setTextRole(m_deleteRow->titleLabel(), UiKit::TextRole::Error);
    connect(m_deleteRow, &ListRow::clicked, this, &SettingsView::confirmDeleteAccount);

    return cardWithRows(QStringLiteral("accountCard"), {m_signInRow, m_logoutRow, m_deleteRow});
}

// Returns the first UTF-16 unit, or both units when the nickname starts with a surrogate pair, so
// a character outside the basic plane is not cut in half. For example, a nickname starting with
// U+1F600 yields two units, and "Anna" yields "A".
QString SettingsView::avatarText(const QString &nickname)
{
    if (nickname.isEmpty())
        return QStringLiteral("U");
    // A whole character, also outside the basic plane.
    const int length =
        nickname.size() > 1 && nickname[0].isHighSurrogate() && nickname[1].isLowSurrogate() ? 2
                                                                                             : 1;
    return nickname.left(length);
}

void SettingsView::setAnnouncement(const std::optional<QVariantMap> &announcement)
{
    // The card's own setAnnouncement() decides whether the map can be shown. When it returns
    // false, or when no announcement is given, the card is hidden.
    if (announcement && m_announcement->setAnnouncement(*announcement))
        m_announcement->show();
    else
        m_announcement->hide();
}

void SettingsView::refresh()
{
    // With no AppProvider (m_app is a QPointer, so also once it is destroyed), the widgets keep
    // whatever they last showed.
    if (!m_app)
        return;
    const bool local = m_app->isLocalMode();
    // With no current book, both the profile hint and the book row fall back to text saying there
    // is none.
    const auto &book = m_app->currentBook();

    m_avatar->setText(avatarText(m_app->nickname()));
    m_avatar->setAccessibleName(QStringLiteral("头像 ") + m_avatar->text());
    // setFittedText() shrinks an overlong nickname to the available width; an empty one leaves the
    // label blank, and only its accessible name says no nickname is set.
    static_cast<ScaleDownLabel *>(m_nickname)->setFittedText(m_app->nickname());
    m_nickname->setAccessibleName(m_app->nickname().isEmpty() ? QStringLiteral("未设置昵称")
                                                              : m_app->nickname());
    m_localBadge->setVisible(local);
    m_profileHint->setText(local ? QStringLiteral("进度仅存本设备，账号登录后可同步到云端")
                                 : QStringLiteral("当前词书: ") +
                                       (book ? book->name : QStringLiteral("无")));

    m_bookRow->setSubtitle(book ? QStringLiteral("当前正在学习：") + book->name
                                : QStringLiteral("尚未选择词书"));
    // The accessible description repeats the subtitle just set, so a screen reader hears the
    // current book.
    m_bookRow->setAccessibleDescription(m_bookRow->subtitleLabel()->text());

    // setChecked() does not go through the clicked handler, so reading the value back does not
    // write it again.
    m_autoPlay->setChecked(m_app->autoPlayWord());
    syncAccentButtons();
    m_studyOrderRow->setSubtitle(m_app->studyOrderLabel());
    m_studyOrderRow->setAccessibleDescription(m_app->studyOrderLabel());

    // The divider above the sign-in row belongs to the row before it, so
    // hiding the row leaves a tidy card: the account card starts with it.
    m_signInRow->setVisible(local);
    // In the account card the items are sign-in row (0), divider (1), logout row (2), divider (3)
    // and delete row (4). Hiding item 1 together with the sign-in row leaves the logout row first,
    // with no line above it.
    if (QWidget *line = m_logoutRow->parentWidget()->layout()->itemAt(1)->widget())
        line->setVisible(local);
    // In local mode the same row leaves local mode instead of signing out, and leave() chooses its
    // path on the same isLocalMode() test.
    const QString leaveText = local ? QStringLiteral("退出本地模式") : QStringLiteral("退出登录");
    m_logoutRow->titleLabel()->setText(leaveText);
    m_logoutRow->setAccessibleName(leaveText);
}

void SettingsView::syncAccentButtons()
{
    if (!m_app)
        return;
    const QString accent = m_app->accent();
    // An accent other than "us" or "uk" leaves both buttons unchecked and outlined.
    const std::pair<QPushButton *, bool> states[] = {{m_accentUs, accent == QLatin1String("us")},
                                                     {m_accentUk, accent == QLatin1String("uk")}};
    for (const auto &[button, selected] : states) {
        button->setChecked(selected);
        // The variant property selects the button's style-sheet rule. UiKit::repolish is called
        // after every change because style sheets do not re-read a dynamic property by themselves.
        button->setProperty("variant",
                            selected ? QStringLiteral("filled") : QStringLiteral("outlined"));
        UiKit::repolish(button);
    }
}

void SettingsView::openBookList()
{
    // Without a Navigator ancestor the click does nothing.
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushPage(MainShellPages::createBookListPage(m_app));
}

void SettingsView::openSignIn()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushPage(new LoginScreen(m_app, true));
}

void SettingsView::openLegalDocuments()
{
    if (Navigator *navigator = Navigator::of(this))
        navigator->pushPage(new LegalDocumentScreen);
}

void SettingsView::chooseStudyOrder()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_app)
        return;
    // The dialog is created without a parent and handed to the navigator, which opens it.
    auto *dialog = new SettingsStudyOrderDialog(m_app->studyOrder());
    connect(dialog, &Dialog::finished, this, [this](const QVariant &chosen) {
        // Cancelling, Escape or a click beside the dialog finish with no value, so only a QString,
        // a row's value, reaches updateStudyOrder(). m_app is checked again because the dialog can
        // outlive it.
        if (m_app && chosen.typeId() == QMetaType::QString)
            m_app->updateStudyOrder(chosen.toString());
    });
    navigator->openDialog(dialog);
}

void SettingsView::confirmDeleteAccount()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_app)
        return;
    auto *dialog = new SettingsConfirmDialog(
        QStringLiteral("deleteAccountDialog"), QStringLiteral("注销账号确认"),
        QStringLiteral("注销账号为不可逆操作！\n\n注销后，您在云端和本地保存的背词进度、名片资料及"
                       "学习日志将被永久删除且无法恢复。是否确认注销？"),
        QStringLiteral("确认注销"));
    connect(dialog, &Dialog::finished, this, [this](const QVariant &confirmed) {
        // Only an exact true starts the deletion; the empty QVariant from cancelling compares
        // unequal. The returned task is not kept.
        if (confirmed == QVariant(true))
            deleteAccount();
    });
    navigator->openDialog(dialog);
}

QCoro::Task<> SettingsView::deleteAccount()
{
    // Nothing is touched after the await except navigator, because the view itself may be gone by
    // then.
    if (!m_app)
        co_return;
    // The shell makes way for the login screen once the account is gone, so
    // the confirmation goes to the navigator, which stays.
    QPointer<Navigator> navigator = Navigator::of(this);
    try {
        // A failure is only logged, and no snack bar appears.
        co_await m_app->deleteAccount();
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AppProvider] 注销账号失败: ") + QString::fromUtf8(e.what()));
        co_return;
    }
    if (navigator)
        SnackBar::show(navigator, QStringLiteral("账号及个人数据已成功注销并清理"));
}

QCoro::Task<> SettingsView::leave()
{
    // m_leaving drops repeated clicks while the local-exit question is being prepared or is open.
    if (!m_app || m_leaving)
        co_return;
    if (!m_app->isLocalMode()) {
        // When signed in, logout starts at once without a question, and a failure is only logged.
        runDetached(m_app->logout(), QStringLiteral("退出登录失败: "));
        co_return;
    }
    // The navigator is checked before the database reads, so a view outside a navigator never sets
    // m_leaving.
    if (!Navigator::of(this))
        co_return;
    // self reports after each await whether this view still exists; members are touched only when
    // it does.
    QPointer<SettingsView> self(this);
    m_leaving = true; // one question at a time
    QString erased;
    try {
        DbService &db = DbService::instance();
        const QList<WordProgress> progress = co_await db.getStudiedProgress();
        const QList<DailyStudyLog> logs = co_await db.getStudyLogs();
        // Words count progress entries with a status above 0. Days count logs with any new words,
        // reviews or study time; for example, three logs of which one is all zeros give 2 days.
        const auto words = std::count_if(progress.begin(), progress.end(),
                                         [](const WordProgress &p) { return p.status > 0; });
        const auto days = std::count_if(logs.begin(), logs.end(), [](const DailyStudyLog &log) {
            return log.newWordsCount > 0 || log.reviewWordsCount > 0 ||
                   log.studyDurationSeconds > 0;
        });
        erased = QStringLiteral("：已学单词 %1 个，学习记录 %2 天").arg(words).arg(days);
    } catch (const std::exception &e) {
        logLine(QStringLiteral("[AppProvider] 读取本地学习记录失败: ") +
                QString::fromUtf8(e.what()));
    }
    // The navigator is looked up again because the view may have been moved or deleted during the
    // reads.
    Navigator *navigator = self ? Navigator::of(this) : nullptr;
    if (!navigator) {
        // m_leaving is reset only while the view exists; a deleted view has no member left to
        // reset.
        if (self)
            m_leaving = false;
        co_return;
    }
    auto *dialog = new SettingsConfirmDialog(
        QStringLiteral("localExitDialog"), QStringLiteral("退出本地模式"),
        QStringLiteral("退出本地模式将清除本设备上的全部学习进度") + erased +
            QStringLiteral(
                "。这些记录只保存在本设备，清除后无法恢复。\n\n如需保留，请先登录账户同步进度。"),
        QStringLiteral("确认退出"));
    connect(dialog, &Dialog::finished, this, [this](const QVariant &confirmed) {
        // The flag is reset on any result, so after a cancel the row can ask again.
        m_leaving = false;
        if (confirmed == QVariant(true) && m_app)
            runDetached(m_app->logout(), QStringLiteral("退出本地模式失败: "));
    });
    navigator->openDialog(dialog);
}
