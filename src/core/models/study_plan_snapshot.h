#pragma once

#include "models/today_learned_counts.h"
#include "models/word_familiarity_group.h"
#include "models/word_models.h"

#include <QList>

#include <exception>
#include <optional>

// What the store reads for the day's plan, field by field in the order the
// plan takes them. A read that failed leaves its field and every later one
// empty and carries its error, so the caller can keep the values read
// before it and pass the error on.
struct StudyPlanSnapshot
{
    // Read together in one job: prune, reviews, today's counts and words,
    // top-up, new words.
    std::optional<QList<LocalWord>> reviewQueue;
    std::optional<TodayLearnedCounts> learnedCounts;
    std::optional<QList<LocalWord>> learnedNewWords;
    std::optional<int> added;
    std::optional<QList<LocalWord>> newWordQueue;
    // Read in a second job, after the mnemonics.
    std::optional<int> unlearnedWordsCount;
    std::optional<WordFamiliarityGroup> familiarityGroup;

    std::exception_ptr failure;
};
