#pragma once

#include <QString>

// Sentence utilities for example sentences.
class SentenceHighlighter
{
public:
    // Completes the final punctuation of a multi-word sentence; one-word
    // texts come back trimmed and otherwise unchanged.
    static QString fixSentencePunctuation(const QString &sentence);
};
