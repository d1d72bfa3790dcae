/*
 * Exercises the two answer widgets through their public calls and simulated input: QuizView, which
 * offers four definitions to pick from, and SpellingView, which takes a typed word. Each test
 * builds words with the local helpers and hands them to setWord. It then drives keys, clicks or
 * input-method events and checks the answer callback, the answered and pauseElapsed signals, and
 * child widgets found by object name. Setting the pause interval to zero lets the pauseElapsed
 * wait finish almost at once. showActive runs before any focus check, since a widget only reports
 * focus inside an active window.
 */
#include "widgets/quiz_option_card.h"
#include "widgets/quiz_view.h"
#include "widgets/spelling_view.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QSignalSpy>
#include <QTest>

namespace {

// Builds a LocalWord in book 1 with pos defaulting to "n.", so cases only vary id, text and
// definition.
LocalWord word(qint64 id, const QString &text, const QString &definition,
               const QString &pos = QStringLiteral("n."))
{
    LocalWord w;
    w.id = id;
    w.bookId = 1;
    w.word = text;
    w.definition = definition;
    w.pos = pos;
    return w;
}

// Turns id/definition pairs into candidate words named after their id, e.g. {3, "b"} gives word
// "w3" with definition "b"; ids are kept as given, so a case can reuse the asked word's id.
QList<LocalWord> candidates(std::initializer_list<std::pair<qint64, QString>> entries)
{
    QList<LocalWord> out;
    for (const auto &[id, definition] : entries)
        out.append(word(id, QStringLiteral("w%1").arg(id), definition));
    return out;
}

// Definition of the asked word in most quiz cases; options are compared against it to find the
// right one.
const QString kApple = QStringLiteral("n. 苹果");

// Sizes, shows and activates the widget, then waits until the window system reports it active; the
// hasFocus checks in the tests depend on this.
void showActive(QWidget &widget)
{
    widget.resize(420, 560);
    widget.show();
    QApplication::setActiveWindow(&widget);
    EXPECT_TRUE(QTest::qWaitForWindowActive(&widget));
}

} // namespace

// For each case the view must offer four distinct options holding the asked definition exactly
// once. Every wrong option must be a listed candidate definition or a built-in one, and
// fromFallback counts the built-in ones.
TEST(QuizView, OptionsComeFromTheBookThenFromTheBuiltInList)
{
    const QSet<QString> fallback(QuizView::fallbackDefinitions().begin(),
                                 QuizView::fallbackDefinitions().end());
    // Fifteen distinct built-in texts are enough to fill three wrong slots even when one of them
    // equals the asked definition.
    ASSERT_EQ(fallback.size(), 15);
    // Worked counts: five distinct candidates fill all three wrong slots (0 built-in); four copies
    // of the asked definition give nothing (3); x and y remain after dropping the repeat, the
    // empty text and id 1 (1); a definition equal to the first built-in one still needs three
    // others (3); an empty definition with only "a" needs two (2).
    const struct
    {
        const char *name;
        LocalWord asked;
        QList<LocalWord> candidates;
        QSet<QString> allowedWrong; // empty: only built-in definitions
        // How many of the three wrong options must come from the built-in list.
        int fromFallback;
    } cases[] = {
        {"enough distinct definitions",
         word(1, QStringLiteral("apple"), kApple),
         candidates({{2, QStringLiteral("a")},
                     {3, QStringLiteral("b")},
                     {4, QStringLiteral("c")},
                     {5, QStringLiteral("d")},
                     {6, QStringLiteral("e")}}),
         {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c"), QStringLiteral("d"),
          QStringLiteral("e")},
         0},
        {"every other word shares the definition",
         word(1, QStringLiteral("apple"), kApple),
         candidates({{2, kApple}, {3, kApple}, {4, kApple}, {5, kApple}}),
         {},
         3},
        {"repeated, empty and own definitions are skipped",
         word(1, QStringLiteral("apple"), kApple),
         candidates({{2, QStringLiteral("x")},
                     {3, QStringLiteral("x")},
                     {4, QString()},
                     {1, QStringLiteral("own id, other text")},
                     {5, QStringLiteral("y")},
                     {6, QStringLiteral("y")}}),
         {QStringLiteral("x"), QStringLiteral("y")},
         1},
        {"no candidates, definition equal to a built-in one",
         word(1, QStringLiteral("chance"), QuizView::fallbackDefinitions().at(0)),
         {},
         {},
         3},
        {"empty definition",
         word(1, QStringLiteral("blank"), QString()),
         candidates({{2, QStringLiteral("a")}}),
         {QStringLiteral("a")},
         2},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Shuffled each time: repeat to cover different orders.
        for (int round = 0; round < 25; ++round) {
            // A fresh view per round, because repeating setWord with the same word on one view may
            // keep the earlier options.
            QuizView view;
            view.setWord(c.asked, c.candidates);
            const QStringList options = view.options();
            ASSERT_EQ(options.size(), 4);
            EXPECT_EQ(options.count(c.asked.definition), 1);
            // The set size catches repeated texts among the four options.
            EXPECT_EQ(QSet<QString>(options.begin(), options.end()).size(), 4);
            int fromFallback = 0;
            for (const QString &option : options) {
                if (option == c.asked.definition)
                    continue;
                // A text that is both a candidate and built-in counts as a candidate, so the
                // expected number only covers slots the candidates could not fill.
                if (fallback.contains(option) && !c.allowedWrong.contains(option))
                    ++fromFallback;
                else
                    EXPECT_TRUE(c.allowedWrong.contains(option)) << option.toStdString();
            }
            EXPECT_EQ(fromFallback, c.fromFallback);
            // Building options must not record an answer.
            EXPECT_FALSE(view.isAnswered());
        }
    }
}

TEST(QuizView, OptionsAreRebuiltOnlyForANewWordOrNewlyArrivedCandidates)
{
    QuizView view;
    const LocalWord apple = word(1, QStringLiteral("apple"), kApple);
    view.setWord(apple, {});
    EXPECT_EQ(view.options().size(), 4);
    // _handleSelect picks without input events; whether index 0 is right does not matter here,
    // only that the view becomes answered.
    view._handleSelect(0);
    ASSERT_TRUE(view.isAnswered());

    // The same word again, still without candidates: the verdict stays.
    view.setWord(apple, {});
    EXPECT_TRUE(view.isAnswered());
    // Candidates arrive: new options from them.
    const auto book =
        candidates({{2, QStringLiteral("a")}, {3, QStringLiteral("b")}, {4, QStringLiteral("c")}});
    // A non-empty candidate list counts as new data for the same word, so the options are rebuilt
    // and the earlier verdict is cleared.
    view.setWord(apple, book);
    EXPECT_FALSE(view.isAnswered());
    // With exactly three other definitions available, the options are forced to be those three
    // plus the asked one.
    EXPECT_EQ(
        QSet<QString>(view.options().begin(), view.options().end()),
        (QSet<QString>{kApple, QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")}));
    view._handleSelect(1);
    const QStringList answeredOptions = view.options();
    // Same word and same candidates bring nothing new, so both the answered state and the option
    // order are kept.
    view.setWord(apple, book);
    EXPECT_TRUE(view.isAnswered());
    EXPECT_EQ(view.options(), answeredOptions);

    // A new word id resets the selection. Its definition "a" also belongs to candidate id 2, which
    // is the same id, so the rebuild has to skip it.
    view.setWord(word(2, QStringLiteral("bean"), QStringLiteral("a")), book);
    EXPECT_FALSE(view.isAnswered());
    EXPECT_FALSE(view.selectedIndex().has_value());
    // Exactly four option cards must exist after the rebuild, so old cards are not left beside the
    // new ones.
    EXPECT_EQ(view.findChildren<QuizOptionCard *>().size(), 4);
}

TEST(QuizView, KeysAndClicksPickOnceAndThePauseFollows)
{
    // Default pause is 1200 ms; each loop sets it to 0 so the pauseElapsed wait returns quickly.
    EXPECT_EQ(QuizView().pauseInterval(), 1200);
    const auto book =
        candidates({{2, QStringLiteral("a")}, {3, QStringLiteral("b")}, {4, QStringLiteral("c")}});
    const struct
    {
        Qt::Key key;
        int index;
    } keys[] = {{Qt::Key_A, 0}, {Qt::Key_B, 1}, {Qt::Key_C, 2}, {Qt::Key_D, 3},
                {Qt::Key_1, 0}, {Qt::Key_2, 1}, {Qt::Key_3, 2}, {Qt::Key_4, 3}};
    // Letters A to D and digits 1 to 4 both select option indexes 0 to 3.
    for (const auto &k : keys) {
        SCOPED_TRACE(k.index);
        QuizView view;
        view.setPauseInterval(0);
        int calls = 0;
        bool reported = false;
        view.setOnAnswer([&](bool correct) {
            ++calls;
            reported = correct;
        });
        QSignalSpy pause(&view, &QuizView::pauseElapsed);
        view.setWord(word(1, QStringLiteral("apple"), kApple), book);
        showActive(view);
        ASSERT_TRUE(view.hasFocus());

        QTest::keyClick(&view, Qt::Key_E); // not an option key
        QTest::keyClick(&view, Qt::Key_5);
        QTest::keyClick(&view, k.key, Qt::ControlModifier); // a shortcut, not a pick
        // None of the three keys above may count as an answer.
        EXPECT_FALSE(view.isAnswered());
        QTest::keyClick(&view, k.key);
        ASSERT_EQ(view.selectedIndex(), k.index);
        // The options are shuffled, so the expected correctness is read back from the option at
        // the picked index.
        const bool correct = view.options().at(k.index) == kApple;
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(reported, correct);

        // A second answer during the pause changes nothing.
        QTest::keyClick(&view, k.index == 0 ? Qt::Key_B : Qt::Key_A);
        // quizOption3 is clicked even when index 3 was the pick; the answer must still be counted
        // only once.
        QTest::mouseClick(view.findChild<QuizOptionCard *>(QStringLiteral("quizOption3")),
                          Qt::LeftButton);
        EXPECT_EQ(view.selectedIndex(), k.index);
        EXPECT_EQ(calls, 1);
        // The pause signal fires once, carrying the same correctness that the callback reported.
        EXPECT_TRUE(pause.wait(2000));
        ASSERT_EQ(pause.count(), 1);
        EXPECT_EQ(pause.at(0).at(0).toBool(), correct);
    }
}

TEST(QuizView, VerdictMarksTheRightAndThePickedWrongOption)
{
    QuizView view;
    view.setWord(
        word(1, QStringLiteral("apple"), kApple),
        candidates({{2, QStringLiteral("a")}, {3, QStringLiteral("b")}, {4, QStringLiteral("c")}}));
    showActive(view);
    const int right = int(view.options().indexOf(kApple));
    // The option after the right one, wrapping around, e.g. right 3 gives wrong 0, so this pick is
    // never the right one.
    const int wrong = (right + 1) % 4;
    QSignalSpy answered(&view, &QuizView::answered);
    QTest::mouseClick(view.findChild<QuizOptionCard *>(QStringLiteral("quizOption%1").arg(wrong)),
                      Qt::LeftButton);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_FALSE(answered.at(0).at(0).toBool());
    // After a wrong pick only two cards carry a verdict: the right one is Correct and the picked
    // one is Wrong. Only the picked card is selected, and the badges read A to D in order.
    for (int i = 0; i < 4; ++i) {
        const auto *card = view.findChild<QuizOptionCard *>(QStringLiteral("quizOption%1").arg(i));
        const auto expected = i == right   ? QuizOptionCard::Verdict::Correct
                              : i == wrong ? QuizOptionCard::Verdict::Wrong
                                           : QuizOptionCard::Verdict::None;
        EXPECT_EQ(card->verdict(), expected) << i;
        EXPECT_EQ(card->isSelected(), i == wrong);
        EXPECT_EQ(card->findChild<QLabel *>(QStringLiteral("quizOptionBadge"))->text(),
                  QString(QChar(u'A' + i)));
    }
}

TEST(QuizView, EmptyDefinitionIsStillACorrectPick)
{
    QuizView view;
    QSignalSpy answered(&view, &QuizView::answered);
    view.setWord(word(1, QStringLiteral("blank"), QString()), {});
    // indexOf finds the empty asked definition among the options; picking it must count as correct
    // even though its text is empty.
    view._handleSelect(int(view.options().indexOf(QString())));
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered.at(0).at(0).toBool());
}

TEST(QuizView, ClosingDuringThePauseReportsNothingMore)
{
    QObject observer;
    bool elapsed = false;
    // Allocated on the heap so it can be deleted while the zero-length pause is still pending.
    auto *view = new QuizView;
    view->setPauseInterval(0);
    // A separate context object keeps the connection alive, so only the view's own teardown can
    // stop the signal.
    QObject::connect(view, &QuizView::pauseElapsed, &observer, [&] { elapsed = true; });
    view->setWord(word(1, QStringLiteral("apple"), kApple), {});
    view->_handleSelect(0);
    delete view;
    // Two rounds of event processing give any queued pause timer a chance to fire; elapsed must
    // stay false.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    EXPECT_FALSE(elapsed);
}

TEST(SpellingView, AnswersAreCheckedTrimmedAndCaseBlind)
{
    // Spelling pauses longer by default, 2000 ms.
    EXPECT_EQ(SpellingView().pauseInterval(), 2000);
    // Spaces around either side are ignored, and so is letter case. Extra or missing letters and
    // an empty answer are wrong, and the inner space of "ice cream" must match.
    const struct
    {
        const char *typed;
        const char *word;
        bool correct;
    } cases[] = {
        {"  Apple ", "apple", true},      {"apple", " Apple", true}, {"APPLE", "apple", true},
        {"aple", "apple", false},         {"", "apple", false},      {"apples", "apple", false},
        {"ice cream", "ice cream", true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.typed);
        SpellingView view;
        view.setPauseInterval(0);
        QList<bool> reports;
        view.setOnAnswer([&](bool correct) { reports.append(correct); });
        QSignalSpy pause(&view, &SpellingView::pauseElapsed);
        view.setWord(word(7, QString::fromUtf8(c.word), kApple));
        showActive(view);
        QLineEdit *input = view.findChild<QLineEdit *>(QStringLiteral("spellingInput"));
        ASSERT_TRUE(input);
        EXPECT_TRUE(input->hasFocus());
        EXPECT_EQ(input->placeholderText(), QStringLiteral("在此输入单词拼写..."));
        QTest::keyClicks(input, QString::fromUtf8(c.typed));
        // Enter is pressed twice, and reports must hold a single entry, so a press after
        // submission is ignored.
        QTest::keyClick(input, Qt::Key_Return);
        QTest::keyClick(input, Qt::Key_Return);
        ASSERT_EQ(reports, QList<bool>{c.correct});
        EXPECT_TRUE(view.isSubmitted());
        // After submitting, the input is disabled and unfocused, and the submit button is hidden.
        EXPECT_FALSE(input->isEnabled());
        EXPECT_FALSE(input->hasFocus());
        EXPECT_FALSE(view.findChild<QPushButton *>(QStringLiteral("spellingSubmit"))->isVisible());
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("spellingVerdict"))->text(),
                  c.correct ? QStringLiteral("拼写正确！")
                            : QStringLiteral("拼写错误，正确答案是："));
        // The answer label shows the word as stored, untrimmed, e.g. " Apple" with its leading
        // space.
        EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("spellingAnswerWord"))->text(),
                  QString::fromUtf8(c.word));
        EXPECT_TRUE(pause.wait(2000));
        EXPECT_EQ(pause.count(), 1);
    }
}

TEST(SpellingView, ButtonSubmitsOnceAndANewWordAsksAgain)
{
    SpellingView view;
    QSignalSpy answered(&view, &SpellingView::answered);
    view.setWord(word(7, QStringLiteral("apple"), kApple));
    showActive(view);
    auto *input = view.findChild<QLineEdit *>(QStringLiteral("spellingInput"));
    auto *submit = view.findChild<QPushButton *>(QStringLiteral("spellingSubmit"));
    QTest::keyClicks(input, QStringLiteral("apple"));
    // The button click submits; the direct _submit call after it must not add a second answered
    // signal.
    QTest::mouseClick(submit, Qt::LeftButton);
    view._submit();
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered.at(0).at(0).toBool());

    // The same word again keeps the verdict; another word starts afresh.
    view.setWord(word(7, QStringLiteral("apple"), kApple));
    EXPECT_TRUE(view.isSubmitted());
    // A new id clears the text, verdict and submission, re-enables and refocuses the input, and
    // shows the new definition.
    view.setWord(word(8, QStringLiteral("pear"), QStringLiteral("n. 梨")));
    EXPECT_FALSE(view.isSubmitted());
    EXPECT_FALSE(view.isCorrect());
    EXPECT_TRUE(input->text().isEmpty());
    EXPECT_TRUE(input->isEnabled());
    EXPECT_TRUE(input->hasFocus());
    EXPECT_TRUE(submit->isVisible());
    EXPECT_EQ(view.findChild<QLabel *>(QStringLiteral("spellingDefinition"))->text(),
              QStringLiteral("n. 梨"));
}

TEST(SpellingView, InputMethodCompositionIsNeverTakenAsTheAnswer)
{
    SpellingView view;
    QSignalSpy answered(&view, &SpellingView::answered);
    view.setWord(word(7, QStringLiteral("apple"), kApple));
    showActive(view);
    auto *input = view.findChild<QLineEdit *>(QStringLiteral("spellingInput"));

    // Composing: the preedit is not the field's text, and Enter does not submit it.
    QInputMethodEvent composing(QStringLiteral("ping'guo"), {});
    QApplication::sendEvent(input, &composing);
    EXPECT_TRUE(input->text().isEmpty());
    QTest::keyClick(input, Qt::Key_Return);
    // Neither Enter nor a direct _submit may answer while only preedit text is present.
    view._submit();
    EXPECT_EQ(answered.count(), 0);

    // The input method commits Latin text; only that counts.
    QInputMethodEvent commit;
    commit.setCommitString(QStringLiteral("apple"));
    QApplication::sendEvent(input, &commit);
    EXPECT_EQ(input->text(), QStringLiteral("apple"));
    QTest::keyClick(input, Qt::Key_Return);
    ASSERT_EQ(answered.count(), 1);
    EXPECT_TRUE(answered.at(0).at(0).toBool());

    // Committed Chinese is an answer like any other, and a wrong one.
    view.setWord(word(8, QStringLiteral("pear"), QStringLiteral("n. 梨")));
    QInputMethodEvent chinese;
    chinese.setCommitString(QStringLiteral("梨"));
    QApplication::sendEvent(input, &chinese);
    QTest::keyClick(input, Qt::Key_Return);
    // The committed text is checked against "pear" like typed text and gives a second, wrong
    // answer.
    ASSERT_EQ(answered.count(), 2);
    EXPECT_FALSE(answered.at(1).at(0).toBool());
}
