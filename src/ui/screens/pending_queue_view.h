#pragma once

#include <QListView>

class PendingQueueDelegate;
class QTimer;
class QVariantAnimation;

// The list of the new-word queue. Cards are moved and skipped by the
// learner's gestures rather than by Qt's drag and drop, so that a card
// follows the pointer inside the list and a sideways swipe can tell a skip
// from a move:
// - drag a card up or down: it lifts and drops into the gap under the
//   pointer (reorderRequested with the gap's index in the list as it was);
// - swipe a card towards the start edge past 40 % of its width: it is
//   skipped (skipRequested); a shorter swipe springs back;
// - keys: Delete (or Backspace) skips the selected card, Alt+Up / Alt+Down
//   move it by one place.
// The view only reports; the screen changes the model.
class PendingQueueView : public QListView
{
    Q_OBJECT

public:
    static constexpr qreal kLiftedElevation = 4;
    static constexpr qreal kSkipFraction = 0.4;

    explicit PendingQueueView(QWidget *parent = nullptr);

    PendingQueueDelegate *cardDelegate() const { return m_delegate; }
    // The gap a move would drop into now, or -1 when no card is lifted.
    int dropIndex() const { return m_gesture == Gesture::Reorder ? m_dropIndex : -1; }
    qreal elevation() const { return m_elevation; }

    // A reload mid-gesture drops the gesture: its row may be another word now.
    void reset() override;

signals:
    // Move the card at oldIndex into the gap before newIndex (0 … count),
    // both counted in the list before the move.
    void reorderRequested(int oldIndex, int newIndex);
    void skipRequested(int row);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    enum class Gesture { None, Pending, Swipe, Reorder };

    void updateDrop(const QPoint &pos);
    void autoScroll();
    void cancelGesture();
    int towardsStart(int dx) const;

    PendingQueueDelegate *m_delegate = nullptr;
    Gesture m_gesture = Gesture::None;
    QPoint m_pressPos;
    QPoint m_pointer;
    int m_row = -1;
    int m_grabOffset = 0;
    int m_dropIndex = -1;
    qreal m_elevation = 0;
    QVariantAnimation *m_lift = nullptr;
    QTimer *m_scrollTimer = nullptr;
};
