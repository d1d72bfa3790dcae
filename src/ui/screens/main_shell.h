#pragma once

#include <QWidget>

class AppProvider;

// The home of a signed-in or local-mode learner. For now a plain page that
// says what it will hold.
class MainShell : public QWidget
{
    Q_OBJECT

public:
    explicit MainShell(AppProvider *app, QWidget *parent = nullptr);
};
