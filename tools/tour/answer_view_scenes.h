#pragma once

#include <QWidget>

class TourStage;

// The quiz and spelling answer views on a small host page, each before an
// answer, after a right one and after a wrong one.
namespace AnswerViewScenes {

enum class State { Question, Right, Wrong };

QWidget *quiz(TourStage &stage, State state);
QWidget *spelling(TourStage &stage, State state);

} // namespace AnswerViewScenes
