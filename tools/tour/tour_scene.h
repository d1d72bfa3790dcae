#pragma once

#include <QString>

#include <functional>

class QWidget;
class TourStage;

// One picture of the tour: a name (the PNG file is <name>-light.png and
// <name>-dark.png) and a function that builds the top-level widget to draw,
// using the stage's prepared states. The stage owns what it returns.
struct TourScene
{
    QString name;
    std::function<QWidget *(TourStage &stage)> build;
};
