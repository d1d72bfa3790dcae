#pragma once

// Word counts of one book by familiarity.
struct WordFamiliarityGroup
{
    int unlearned = 0;
    int learning = 0;
    int vague = 0;
    int recognized = 0;
    int removed = 0;

    bool operator==(const WordFamiliarityGroup &) const = default;
};
