#pragma once

// Words of one book by status; a word without progress counts as unlearned.
struct StatusSummary
{
    int learning = 0;
    int mastered = 0;
    int removed = 0;
    int unlearned = 0;

    bool operator==(const StatusSummary &) const = default;
};
