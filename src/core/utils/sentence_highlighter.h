#pragma once

#include <QHash>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// One piece of a prepared sentence: plain, or the studied word (emphasised).
struct StyledRun
{
    QString text;
    bool emphasised = false;

    bool operator==(const StyledRun &) const = default;
};

// The runs of one prepared sentence; their concatenation is the sentence.
using StyledText = QList<StyledRun>;

// Sentence utilities for example sentences on the back of a word card.
class SentenceHighlighter
{
public:
    // Tidies the sentence (whitespace, first capital, final punctuation) and
    // splits it so that every occurrence of the word and its forms is an
    // emphasised run. One-word texts come back as a single plain run.
    static StyledText highlight(const QString &sentence, const QString &word);

    // Case-insensitive whole-word expression for the word and its inflected
    // and irregular forms. Word boundaries are ASCII ones: a letter such as
    // "é" or "学" next to the word counts as a boundary.
    static QRegularExpression buildWordRegExp(const QString &word);

    // Completes the final punctuation of a multi-word sentence; one-word
    // texts come back trimmed and otherwise unchanged.
    static QString fixSentencePunctuation(const QString &sentence);

private:
    static const QHash<QString, QStringList> &_irregularForms();
    static bool _isConsonant(QChar c);
    static bool _isVowel(QChar c);
};
