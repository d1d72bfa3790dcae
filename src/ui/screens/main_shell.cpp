/*
 * Builds the main window body: a stacked widget holding the study, test, stats and settings pages
 * above a bottom bar of four checkable tool buttons, which are also bound to Ctrl+1 to Ctrl+4.
 * Clicks, shortcuts and Enter on a focused tab all go through setCurrentIndex, which moves the
 * stack and the checked marks together. build reruns on every AppProvider change: it schedules the
 * expired-token dialog at most once while one is pending, refreshes the settings and applies the
 * announcement again. The announcement is fetched once at construction and hidden for good once
 * closed. restyle redraws the icons and the bar stylesheet from the current theme.
 */
#include "screens/main_shell.h"

#include "app/app_lifecycle.h"
#include "navigation/navigator.h"
#include "screens/main_shell_pages.h"
#include "screens/main_shell_token_dialog.h"
#include "screens/settings_announcement_card.h"
#include "screens/settings_view.h"
#include "services/api_service.h"
#include "services/app_provider.h"
#include "theme/theme.h"
#include "theme/theme_controller.h"
#include "utils/log.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>
#include <QShortcut>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <exception>

namespace {

// Each value is stored on its button as the int property "tabIcon" and cast back in restyle.
enum class TabIcon { Dashboard, Task, BarChart, Settings };

// Coordinates are fractions of `size`, drawn on a pixmap `ratio` times larger whose device pixel
// ratio makes it paint at `size` logical pixels. Example: size 22 at ratio 2 gives a 44×44 pixmap.
QPixmap tabIcon(TabIcon kind, int size, const QColor &color, qreal ratio)
{
    QPixmap pixmap(QSize(size, size) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (kind) {
    // Four filled tiles in two columns, with unequal heights.
    case TabIcon::Dashboard:
        painter.drawRoundedRect(QRectF(s * 0.12, s * 0.12, s * 0.34, s * 0.46), 2, 2);
        painter.drawRoundedRect(QRectF(s * 0.54, s * 0.12, s * 0.34, s * 0.26), 2, 2);
        painter.drawRoundedRect(QRectF(s * 0.12, s * 0.66, s * 0.34, s * 0.22), 2, 2);
        painter.drawRoundedRect(QRectF(s * 0.54, s * 0.46, s * 0.34, s * 0.42), 2, 2);
        break;
    // An outlined rounded rectangle with a check mark, stroked at 9% of the size with round caps
    // and joins.
    case TabIcon::Task: {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(color, s * 0.09, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawRoundedRect(QRectF(s * 0.18, s * 0.12, s * 0.64, s * 0.78), 3, 3);
        painter.drawPolyline(QPolygonF({QPointF(s * 0.32, s * 0.52), QPointF(s * 0.45, s * 0.65),
                                        QPointF(s * 0.68, s * 0.38)}));
        break;
    }
    // Three bars that share a bottom edge at 0.88·s (0.5+0.38, 0.14+0.74, 0.34+0.54).
    case TabIcon::BarChart:
        painter.drawRoundedRect(QRectF(s * 0.14, s * 0.5, s * 0.18, s * 0.38), 2, 2);
        painter.drawRoundedRect(QRectF(s * 0.41, s * 0.14, s * 0.18, s * 0.74), 2, 2);
        painter.drawRoundedRect(QRectF(s * 0.68, s * 0.34, s * 0.18, s * 0.54), 2, 2);
        break;
    // Eight teeth at 45° steps, each a round-capped line from radius 0.3·s to 0.4·s drawn in a
    // system translated to the centre and rotated. save and restore undo each transform before the
    // next tooth. A ring of radius 0.24·s sits inside.
    case TabIcon::Settings: {
        const QPointF centre(s / 2, s / 2);
        painter.setPen(QPen(color, s * 0.14, Qt::SolidLine, Qt::RoundCap));
        for (int i = 0; i < 8; ++i) {
            painter.save();
            painter.translate(centre);
            painter.rotate(i * 45);
            painter.drawLine(QPointF(0, s * 0.3), QPointF(0, s * 0.4));
            painter.restore();
        }
        painter.setPen(QPen(color, s * 0.12));
        painter.setBrush(Qt::NoBrush);
        painter.drawEllipse(centre, s * 0.24, s * 0.24);
        break;
    }
    }
    return pixmap;
}

// Starts work the shell does not wait for; a failure is only logged.
QCoro::Task<> runDetached(QCoro::Task<> task, QString what)
{
    try {
        co_await std::move(task);
    } catch (const std::exception &e) {
        logLine(what + QString::fromUtf8(e.what()));
    }
}

// One row of the tab table: the Latin-1 object name, the label (also the accessible name and the
// tooltip) and the icon shape.
struct Tab
{
    const char *objectName;
    QString text;
    TabIcon icon;
};

} // namespace

// The page order must match the tabs array, since setCurrentIndex uses a single index for both the
// stack and the buttons.
MainShell::MainShell(AppProvider *app, QWidget *parent)
    : QWidget(parent)
    , m_app(app)
{
    setObjectName(QStringLiteral("mainShell"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("mainShellStack"));
    m_stack->addWidget(MainShellPages::createStudyPage(app));
    m_stack->addWidget(MainShellPages::createTestPage(app));
    m_stack->addWidget(MainShellPages::createStatsPage(app));
    m_settings = new SettingsView(app);
    m_stack->addWidget(m_settings);
    layout->addWidget(m_stack, 1);

    auto *bar = new QFrame;
    bar->setObjectName(QStringLiteral("bottomNavBar"));
    bar->setAccessibleName(QStringLiteral("底部导航"));
    bar->setAttribute(Qt::WA_StyledBackground);
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(8, 4, 8, 6);
    barLayout->setSpacing(4);
    // Each button gets id i, and idClicked passes that id straight to setCurrentIndex.
    auto *group = new QButtonGroup(this);
    const Tab tabs[kTabCount] = {
        {"tabStudy", QStringLiteral("背词"), TabIcon::Dashboard},
        {"tabTest", QStringLiteral("测试"), TabIcon::Task},
        {"tabStats", QStringLiteral("统计"), TabIcon::BarChart},
        {"tabSettings", QStringLiteral("设置"), TabIcon::Settings},
    };
    for (int i = 0; i < kTabCount; ++i) {
        auto *button = new QToolButton;
        button->setObjectName(QString::fromLatin1(tabs[i].objectName));
        button->setText(tabs[i].text);
        button->setAccessibleName(tabs[i].text);
        button->setToolTip(tabs[i].text + QStringLiteral(" (Ctrl+%1)").arg(i + 1));
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        button->setFocusPolicy(Qt::StrongFocus);
        button->setCursor(Qt::PointingHandCursor);
        button->setProperty("tabIcon", int(tabs[i].icon));
        group->addButton(button, i);
        barLayout->addWidget(button);
        m_tabButtons.append(button);

        // Ctrl+1 to Ctrl+4, built from Qt::Key_1 + i on the consecutive digit key codes.
        // WindowShortcut lets them fire anywhere in the window that holds the shell.
        auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_1 + i)), this);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, [this, i] { setCurrentIndex(i); });
    }
    layout->addWidget(bar);
    connect(group, &QButtonGroup::idClicked, this, &MainShell::setCurrentIndex);
    for (QToolButton *button : std::as_const(m_tabButtons)) {
        // Enter on a focused tab selects it, as Space does.
        button->installEventFilter(this);
    }

    // Applied now, then again on every theme change.
    restyle();
    connect(&ThemeController::instance(), &ThemeController::themeChanged, this,
            &MainShell::restyle);
    // The close is remembered, so build, which reruns on each app change, does not bring the
    // announcement back.
    connect(m_settings, &SettingsView::announcementClosed, this, [this] {
        _announcementDismissed = true;
        showAnnouncement();
    });
    connect(app, &AppProvider::changed, this, &MainShell::build);
    // On resume, the midnight check runs without being awaited; a failure is only logged.
    connect(&AppLifecycle::instance(), &AppLifecycle::resumed, this, [this] {
        if (m_app)
            runDetached(m_app->checkMidnightRefresh(),
                        QStringLiteral("[MidnightCheck] 跨夜检查失败: "));
    });

    // Tab 0 is selected before build and the announcement load.
    setCurrentIndex(0);
    build();
    // The returned task is not awaited. The coroutine checks a QPointer to itself after the fetch.
    _loadAnnouncement();
}

bool MainShell::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        // A watched object that is not a tab button casts to null, indexOf gives -1, and the event
        // passes on.
        const int index = m_tabButtons.indexOf(qobject_cast<QToolButton *>(watched));
        if (index >= 0 && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
            setCurrentIndex(index);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// QStackedWidget::widget returns null for an index out of range.
QWidget *MainShell::tabPage(int index) const
{
    return m_stack->widget(index);
}

// Out-of-range indexes are ignored. Every button's checked state and accessible description are
// rewritten, so the bar matches the stack whichever input made the change.
void MainShell::setCurrentIndex(int index)
{
    if (index < 0 || index >= kTabCount)
        return;
    _currentIndex = index;
    m_stack->setCurrentIndex(index);
    for (int i = 0; i < m_tabButtons.size(); ++i) {
        m_tabButtons[i]->setChecked(i == index);
        m_tabButtons[i]->setAccessibleDescription(i == index ? QStringLiteral("已选中")
                                                             : QString());
    }
}

// _tokenDialogShown keeps repeated changes from queuing a second dialog while one is pending. The
// zero-delay timer opens the dialog after the current change handling returns.
void MainShell::build()
{
    if (!m_app)
        return;
    if (m_app->tokenInvalidMessage() && !_tokenDialogShown) {
        _tokenDialogShown = true;
        QTimer::singleShot(0, this, &MainShell::_showTokenDialog);
    }
    m_settings->refresh();
    showAnnouncement();
}

// Passes the stored announcement only when one was accepted and not closed, otherwise an empty
// optional.
void MainShell::showAnnouncement()
{
    m_settings->setAnnouncement(_announcementLoaded && !_announcementDismissed
                                    ? _announcement
                                    : std::optional<QVariantMap>());
}

// Keeps the announcement only when "enabled" holds an actual bool true and the title or the
// content is non-empty text. Example: {enabled: true, title: "", content: "x"} is kept; {enabled:
// 1, title: "t"} is not, since 1 is not a bool. announcementSettled is emitted whether or not one
// was kept, but not once the shell is gone.
QCoro::Task<> MainShell::_loadAnnouncement()
{
    QPointer<MainShell> self(this);
    const std::optional<QVariantMap> announcement =
        co_await ApiService::instance().fetchAnnouncement(QStringLiteral("other"));
    if (!self)
        co_return;
    if (announcement) {
        const QVariant enabled = announcement->value(QStringLiteral("enabled"));
        const QString title =
            SettingsAnnouncementCard::textField(*announcement, QStringLiteral("title"))
                .value_or(QString());
        const QString content =
            SettingsAnnouncementCard::textField(*announcement, QStringLiteral("content"))
                .value_or(QString());
        if (enabled.typeId() == QMetaType::Bool && enabled.toBool() &&
            (!title.isEmpty() || !content.isEmpty())) {
            _announcement = *announcement;
            _announcementLoaded = true;
            build();
        }
    }
    m_announcementSettled = true;
    emit announcementSettled();
}

// With no navigator or no app, the flag is cleared so a later build can try again. When the app
// has no message, a default text is used. When the dialog finishes, the flag is cleared and a
// logout starts in the background.
void MainShell::_showTokenDialog()
{
    Navigator *navigator = Navigator::of(this);
    if (!navigator || !m_app) {
        _tokenDialogShown = false;
        return;
    }
    const QString message =
        m_app->tokenInvalidMessage().value_or(QStringLiteral("登录状态已失效，请重新登录"));
    auto *dialog = new MainShellTokenDialog(message);
    connect(dialog, &Dialog::finished, this, [this] {
        _tokenDialogShown = false;
        if (m_app)
            runDetached(m_app->logout(), QStringLiteral("[AppProvider] 退出登录失败: "));
    });
    navigator->openDialog(dialog);
}

// The stylesheet's @-placeholders are replaced with rgba() strings of the theme colours, with the
// alpha written as an integer from 0 to 255. Each icon holds a muted pixmap for Off and a primary
// one for On, so the checked tab takes the primary colour by itself.
void MainShell::restyle()
{
    const ColorRoles &roles = Theme::current();
    const auto rgba = [](const QColor &c) {
        return QStringLiteral("rgba(%1, %2, %3, %4)")
            .arg(c.red())
            .arg(c.green())
            .arg(c.blue())
            .arg(c.alpha());
    };
    QString sheet = QStringLiteral(
        "#bottomNavBar { background: @surface; border-top: 1px solid @outline; }"
        "#bottomNavBar QToolButton { color: @muted; background: transparent; border: none;"
        " border-radius: 12px; padding: 4px 8px; }"
        "#bottomNavBar QToolButton:checked { color: @primary; background: @container;"
        " font-weight: bold; }"
        "#bottomNavBar QToolButton:focus { border: 2px solid @primary; }");
    sheet.replace(QLatin1String("@surface"), rgba(roles.surface));
    sheet.replace(QLatin1String("@outline"), rgba(roles.outline));
    sheet.replace(QLatin1String("@muted"), rgba(roles.onSurfaceVariant));
    sheet.replace(QLatin1String("@primary"), rgba(roles.primary));
    sheet.replace(QLatin1String("@container"), rgba(roles.primaryContainer));
    QWidget *bar = findChild<QWidget *>(QStringLiteral("bottomNavBar"));
    bar->setStyleSheet(sheet);
    // Logical size, in pixels. The pixmaps use the shell's device pixel ratio as read at each
    // restyle.
    const int iconSize = 22;
    for (QToolButton *button : std::as_const(m_tabButtons)) {
        // Reads back the icon kind that the constructor stored as an int.
        const auto kind = TabIcon(button->property("tabIcon").toInt());
        QIcon icon;
        icon.addPixmap(tabIcon(kind, iconSize, roles.onSurfaceVariant, devicePixelRatioF()),
                       QIcon::Normal, QIcon::Off);
        icon.addPixmap(tabIcon(kind, iconSize, roles.primary, devicePixelRatioF()), QIcon::Normal,
                       QIcon::On);
        button->setIcon(icon);
        button->setIconSize(QSize(iconSize, iconSize));
    }
}
