#pragma once

#include "models/word_models.h"

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

// Reads words from a source on a thread of its own, a few small batches
// ahead of the caller: a book's words are parsed and cleaned there while the
// store writes the previous ones, and never more than those batches are held.
// The source's failure reaches the caller after the words read before it.
class WordPrefetcher
{
public:
    using Source = std::function<std::optional<LocalWord>()>;

    static constexpr size_t kBatchWords = 256;
    static constexpr size_t kBatchesAhead = 4;

    explicit WordPrefetcher(Source source);
    // Stops the reading thread (after the word it is reading) and waits for it.
    ~WordPrefetcher();
    WordPrefetcher(const WordPrefetcher &) = delete;
    WordPrefetcher &operator=(const WordPrefetcher &) = delete;

    // The next word in the source's order, or nullopt after the last;
    // rethrows the source's failure in its place.
    std::optional<LocalWord> next();

private:
    void read();

    Source m_source;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::vector<LocalWord>> m_ready;
    std::exception_ptr m_failure;
    bool m_finished = false;
    bool m_stopping = false;
    std::vector<LocalWord> m_batch; // the caller's, being handed out
    size_t m_handedOut = 0;
    std::thread m_thread;
};
