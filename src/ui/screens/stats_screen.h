#pragma once

#include "models/word_models.h"

#include <QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>

class ActivityHeatmap;
class AppProvider;
class QFrame;
class QLabel;
class QListView;
class QScrollArea;
class QStackedLayout;
class QStandardItemModel;
class QToolButton;
class TrendBarChart;

// The statistics tab: totals over the daily logs, the 30-day heatmap, the
// trend of the seven most recent logged days and one tile per logged day.
// It stays alive with the shell and reloads itself whenever today's studied
// counts change, so the tab is current whenever the learner opens it.
class StatsScreen : public QWidget
{
    Q_OBJECT

public:
    explicit StatsScreen(AppProvider *app, QWidget *parent = nullptr);

    static QString _formatDuration(int seconds);
    static QString _heatmapToolTip(const DailyStudyActivity &day);

    // Synchronises first when signed in, then reads the logs and the heatmap
    // days. A load asked for while one runs is run once more afterwards.
    QCoro::Task<> _loadStats();

    bool isLoading() const { return m_isLoading; }
    const QList<DailyStudyLog> &logs() const { return m_logs; }
    const QList<DailyStudyActivity> &heatmap() const { return m_heatmap; }

signals:
    // A load finished and the screen shows its data.
    void statsLoaded();

private:
    void onAppChanged();
    void startLoad();
    void render();
    void renderLogs();
    QFrame *summaryCard(const QString &objectName, const QString &icon, const QString &title,
                        QLabel **value, int accent);
    void applyAccents();

    QPointer<AppProvider> m_app;
    QList<DailyStudyLog> m_logs;
    QList<DailyStudyActivity> m_heatmap;
    bool m_isLoading = true;
    int m_lastSeenTodayCount = -1;
    bool m_loadRunning = false;
    bool m_loadAgain = false;

    QStackedLayout *m_stack = nullptr;
    QWidget *m_content = nullptr;
    QScrollArea *m_scroll = nullptr;
    QToolButton *m_refresh = nullptr;
    QLabel *m_loadError = nullptr;
    QLabel *m_totalTime = nullptr;
    QLabel *m_totalNewWords = nullptr;
    QLabel *m_dayCount = nullptr;
    QList<QLabel *> m_accentIcons;
    QFrame *m_heatmapCard = nullptr;
    ActivityHeatmap *m_heatmapView = nullptr;
    QLabel *m_trendHeader = nullptr;
    QFrame *m_trendCard = nullptr;
    TrendBarChart *m_trend = nullptr;
    QWidget *m_logsEmpty = nullptr;
    QListView *m_logList = nullptr;
    QStandardItemModel *m_logModel = nullptr;
};
