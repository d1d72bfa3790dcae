/*
 * Tests the sentence highlighter's two entry points: highlight, which cleans a sentence and splits
 * it into plain and emphasised runs, and buildWordRegExp, which turns a word into one
 * case-insensitive expression of its forms. The table test passes each sentence and word through
 * highlight and compares the runs, flattened by render, with a bracketed string. The expression
 * tests read the pattern back through formsIn, which strips the fixed \b(?: and )\b wrapper and
 * splits the alternatives. They therefore depend on that exact wrapper and on forms being joined
 * by a bare bar.
 */
#include "utils/sentence_highlighter.h"

#include <gtest/gtest.h>

#include <QSet>

namespace {

// Runs written compactly: "[x]" is an emphasised run, the rest plain.
QString render(const StyledText &runs)
{
    QString out;
    for (const StyledRun &run : runs) {
        // A run with no text would vanish from the bracketed string, so it is reported on its own;
        // the empty-sentence test below checks its single empty run directly and never comes
        // through here.
        EXPECT_FALSE(run.text.isEmpty()) << "empty run";
        out += run.emphasised ? QLatin1Char('[') + run.text + QLatin1Char(']') : run.text;
    }
    return out;
}

// The alternatives of the expression, in its order.
QStringList formsIn(const QRegularExpression &expression)
{
    QString pattern = expression.pattern();
    EXPECT_TRUE(pattern.startsWith(QStringLiteral("\\b(?:"))) << pattern.toStdString();
    EXPECT_TRUE(pattern.endsWith(QStringLiteral(")\\b"))) << pattern.toStdString();
    // The wrapper \b(?: is five characters and )\b is three, so mid(5, size - 8) keeps just the
    // alternatives; for \b(?:a|bc)\b, of size 12, it keeps the four characters a|bc.
    pattern = pattern.mid(5, pattern.size() - 8);
    // Splitting on every bar assumes that no form contains an escaped bar.
    return pattern.split(QLatin1Char('|'));
}

// One table row holds the raw sentence, the word to look for and the expected rendering, all as
// UTF-8 so that non-ASCII rows can be written inline.
struct HighlightCase
{
    const char *sentence;
    const char *word;
    const char *expected;
};

} // namespace

TEST(SentenceHighlighter, HighlightsWordsAndFormsInPreparedSentences)
{
    // Literal backslash-n and backslash-r sequences and real line breaks become single spaces, and
    // runs of spaces collapse. The first letter is capitalised and a final period replaces a
    // trailing comma or is added, while ? and ! are kept. A one-word sentence is only trimmed and
    // unescaped.
    const HighlightCase cases[] = {
        // Cleaning, capital and final punctuation.
        {"she  studies\r\nhard", "study", "She [studies] hard."},
        {"  we\\nstudied it\\r ", "study", "We [studied] it."},
        {"they were studying,", "study", "They were [studying]."},
        {"\"I study,\" he said", "study", "\"I [study],\" he said."},
        {"It is done?", "do", "It is [done]?"},
        {"STUDIES ARE HARD", "Study", "[STUDIES] ARE HARD."},
        {"Study hard and study well!", "study", "[Study] hard and [study] well!"},
        // One word: cleaned only.
        {"  studying\\n", "study", "studying"},
        {"apple", "apple", "apple"},
        // Irregular forms and suffix rules.
        {"He went home and has gone", "go", "He [went] home and has [gone]."},
        {"He went home", "went", "He [went] home."},
        {"Many people came", "person", "Many [people] came."},
        {"Two persons came", "person", "Two [persons] came."},
        {"The oxen pull", "ox", "The [oxen] pull."},
        {"I read books, she reads more", "read", "I [read] books, she [reads] more."},
        {"He stopped and kept stopping", "stop", "He [stopped] and kept [stopping]."},
        {"It is dying", "die", "It is [dying]."},
        {"She made tea", "make", "She [made] tea."},
        {"He fixed it", "fix", "He [fixed] it."},
        {"He played well", "play", "He [played] well."},
        {"I look after her", "look after", "I [look after] her."},
        {"The mice ran", "Mouse ", "The [mice] ran."},
        // Fallbacks.
        {"The colours faded", "Colour", "The [colours] faded."},
        {"The colours faded", "color", "The colours faded."},
        {"Concatenate the strings", "cat", "Con[cat]enate the strings."},
        {"Concatenate the strings", " cat", "Concatenate the strings."},
        // Word boundaries are ASCII: accented and CJK letters are boundaries.
        {"Her résumé was long", "sum", "Her ré[sum]é was long."},
        {"I like 苹果apple汁 a lot", "apple", "I like 苹果[apple]汁 a lot."},
        {"中文study学习 works", "study", "中文[study]学习 works."},
        {"The café_studies and study", "study", "The café_studies and [study]."},
        {"Studies2go and study", "study", "Studies2go and [study]."},
    };
    for (const HighlightCase &c : cases) {
        // SCOPED_TRACE attaches the raw sentence to any failure, since the loop otherwise reports
        // only the shared expectation.
        SCOPED_TRACE(c.sentence);
        // The fallback rows show a substring match inside a longer word when no whole form is
        // found, as cat in Concatenate, but none for a word given with a leading space. ASCII-only
        // boundaries let accented or CJK neighbours bound a match, while an underscore or a digit
        // does not.
        EXPECT_EQ(render(SentenceHighlighter::highlight(QString::fromUtf8(c.sentence),
                                                        QString::fromUtf8(c.word))),
                  QString::fromUtf8(c.expected));
    }
}

TEST(SentenceHighlighter, EmptyInputComesBackAsOnePlainRun)
{
    // An empty word leaves the sentence untouched, neither capitalised nor given a period, as one
    // plain run.
    EXPECT_EQ(SentenceHighlighter::highlight(QStringLiteral("a b"), QString()),
              (StyledText{{QStringLiteral("a b"), false}}));
    // An empty sentence still yields one run, with empty text, so a caller always gets at least
    // one run.
    EXPECT_EQ(SentenceHighlighter::highlight(QString(), QStringLiteral("a")),
              (StyledText{{QString(), false}}));
}

TEST(SentenceHighlighter, ExpressionListsFormsLongestFirst)
{
    // The word is trimmed and lowercased, and forms are listed longest first so the alternation
    // tries studying before study; forms of equal length keep their own order, here studyes,
    // studies, studied, studyed.
    EXPECT_EQ(SentenceHighlighter::buildWordRegExp(QStringLiteral(" Study ")).pattern(),
              QStringLiteral("\\b(?:studying|studyes|studies|studied|studyed|studys|study)\\b"));
    // Matching ignores case, which is how STUDIES in the table above is found for the word Study.
    EXPECT_TRUE(SentenceHighlighter::buildWordRegExp(QStringLiteral("study")).patternOptions() &
                QRegularExpression::CaseInsensitiveOption);

    const QRegularExpression never = SentenceHighlighter::buildWordRegExp(QStringLiteral("  "));
    // A blank word gives $^, end of input followed by start, which cannot match any text,
    // including the two characters $^ themselves.
    EXPECT_EQ(never.pattern(), QStringLiteral("$^"));
    EXPECT_FALSE(never.match(QStringLiteral("$^")).hasMatch());
    EXPECT_FALSE(never.match(QStringLiteral("a b")).hasMatch());

    // Characters with a meaning in expressions are matched literally.
    const QRegularExpression dotted = SentenceHighlighter::buildWordRegExp(QStringLiteral("a.m"));
    // The dot is escaped, so it matches only a real dot and not the X.
    EXPECT_TRUE(dotted.match(QStringLiteral("at 9 a.m today")).hasMatch());
    EXPECT_FALSE(dotted.match(QStringLiteral("at 9 aXm today")).hasMatch());
}

TEST(SentenceHighlighter, FormsFollowTheSuffixRulesAndTheTable)
{
    // Builds the expected forms as a set, so a form written twice in one row below, such as being
    // for be, counts once.
    const auto set = [](std::initializer_list<const char *> forms) {
        QSet<QString> out;
        for (const char *f : forms)
            out.insert(QString::fromUtf8(f));
        return out;
    };
    const struct
    {
        const char *word;
        QSet<QString> forms;
    } cases[] = {
        {"stop", set({"stop", "stops", "stopes", "stoped", "stoping", "stopped", "stopping",
                      "stopper", "stoppest"})},
        {"die", set({"die", "dies", "diees", "dieed", "died", "dier", "diest", "diing", "dieing",
                     "dying"})},
        {"make", set({"make", "made", "makes", "making", "makees", "makeed", "maked", "maker",
                      "makest", "makeing"})},
        {"fix", set({"fix", "fixs", "fixes", "fixed", "fixing"})},
        {"play", set({"play", "plays", "playes", "played", "playing"})},
        {"read", set({"read", "reads", "reading", "readed", "reades"})},
        {"be", set({"be", "am", "is", "are", "was", "were", "been", "being", "bes", "bees", "beed",
                    "bed", "ber", "best", "bing", "being"})},
        {"went", set({"went", "wents", "wentes", "wented", "wenting"})},
        {"ox", set({"ox", "oxen", "oxs", "oxes", "oxed", "oxing"})},
        {"look after",
         set({"look after", "look afters", "look afteres", "look aftered", "look aftering",
              "look afterred", "look afterring", "look afterrer", "look afterrest"})},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.word);
        const QStringList forms =
            formsIn(SentenceHighlighter::buildWordRegExp(QString::fromUtf8(c.word)));
        QStringList unescaped;
        for (QString f : forms)
            unescaped.append(f.replace(QStringLiteral("\\ "), QStringLiteral(" ")));
        // Compared as sets, the forms may come in any order; the size check that follows catches a
        // form the expression lists twice.
        EXPECT_EQ(QSet<QString>(unescaped.begin(), unescaped.end()), c.forms);
        EXPECT_EQ(unescaped.size(), c.forms.size()) << "a form repeats";
        // Lengths are checked on the escaped forms, the ones the expression actually orders, each
        // no longer than the one before it.
        for (qsizetype i = 1; i < forms.size(); ++i)
            EXPECT_GE(forms[i - 1].size(), forms[i].size());
    }
}
