/*
 * Builds the tour's pictures of the two answer views: a multiple-choice quiz that offers the word
 * "abandon" among three other words' definitions, and a spelling view. Each view is shown before
 * an answer, after a right answer or after a wrong one. The answer goes through the view's own
 * select or submit handler. The view is then centred in a host page that the stage frames.
 */
#include "tour/answer_view_scenes.h"

#include "models/word_models.h"
#include "tour/tour_stage.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QVBoxLayout>

namespace AnswerViewScenes {

namespace {

// Fills only the id, book, word, part of speech and definition. Every other field keeps its
// default.
LocalWord sample(qint64 id, const QString &word, const QString &pos, const QString &definition)
{
    LocalWord w;
    w.id = id;
    w.bookId = 1;
    w.word = word;
    w.pos = pos;
    w.definition = definition;
    return w;
}

LocalWord asked()
{
    return sample(1, QStringLiteral("abandon"), QStringLiteral("v."),
                  QStringLiteral("v. 放弃，抛弃；离弃；n. 放任，狂热"));
}

// The view in a centred column of a reading width, as the session shows it.
QWidget *host(TourStage &stage, QWidget *view)
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("answerViewHost"));
    auto *row = new QHBoxLayout(page);
    // Wide side margins and a taller top margin around the centred column.
    row->setContentsMargins(24, 32, 24, 24);
    auto *column = new QVBoxLayout;
    column->addWidget(view);
    view->setMaximumWidth(560);
    // The stretches of 1 on either side of a column weighted 3 centre the view, which is capped at
    // 560 pixels.
    row->addStretch(1);
    row->addLayout(column, 3);
    row->addStretch(1);
    return stage.framed(page);
}

} // namespace

QWidget *quiz(TourStage &stage, State state)
{
    auto *view = new QuizView;
    // A day in milliseconds, far longer than building and grabbing a scene takes.
    view->setPauseInterval(24 * 3600 * 1000);
    view->setWord(asked(), {sample(2, QStringLiteral("ability"), QStringLiteral("n."),
                                   QStringLiteral("n. 能力，才能；本领")),
                            sample(3, QStringLiteral("abundant"), QStringLiteral("adj."),
                                   QStringLiteral("adj. 丰富的，充裕的；大量的")),
                            sample(4, QStringLiteral("absorb"), QStringLiteral("v."),
                                   QStringLiteral("v. 吸收；吸引……的注意；承受"))});
    // The view decides the order of the options, so the right answer's position is found by its
    // definition.
    const int right = int(view->options().indexOf(asked().definition));
    if (state == State::Right)
        view->_handleSelect(right);
    else if (state == State::Wrong)
        view->_handleSelect((right + 2) % 4);
    return host(stage, view);
}

QWidget *spelling(TourStage &stage, State state)
{
    auto *view = new SpellingView;
    view->setPauseInterval(24 * 3600 * 1000);
    view->setWord(asked());
    // The question state leaves the input empty. The other states type the word exactly or with
    // one wrong letter, then submit it.
    if (state != State::Question) {
        view->input()->setText(state == State::Right ? QStringLiteral("abandon")
                                                     : QStringLiteral("abandan"));
        view->_submit();
    }
    return host(stage, view);
}

} // namespace AnswerViewScenes
