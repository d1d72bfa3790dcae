#pragma once

#include <functional>

class QWidget;

// Runs a callback once, right after the widget's next frame has been drawn
// (the next paint of the widget, then back to the event loop). Nothing runs
// when the widget is destroyed first.
namespace PostFrame {

void addPostFrameCallback(QWidget *widget, std::function<void()> callback);

} // namespace PostFrame
