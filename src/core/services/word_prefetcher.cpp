/*
 * Runs a reader thread that pulls words from the source into batches of kBatchWords and queues
 * full batches in m_ready, while next() on the caller's thread hands out one batch's words at a
 * time. Both sides share one mutex and one condition variable: the reader waits for room or a
 * stop, and the caller waits for a batch or the end.
 */
#include "services/word_prefetcher.h"

// m_thread is declared last, so the thread starts only once the source, mutex and queue are built.
WordPrefetcher::WordPrefetcher(Source source)
    : m_source(std::move(source))
    , m_thread([this] { read(); })
{}

WordPrefetcher::~WordPrefetcher()
{
    {
        const std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void WordPrefetcher::read()
{
    std::exception_ptr failure;
    std::vector<LocalWord> batch;
    try {
        batch.reserve(kBatchWords);
        while (std::optional<LocalWord> word = m_source()) {
            batch.push_back(std::move(*word));
            if (batch.size() < kBatchWords)
                continue;
            std::unique_lock lock(m_mutex);
            // No more than kBatchesAhead full batches ever wait in the queue, which bounds the
            // words held.
            m_changed.wait(lock, [this] { return m_stopping || m_ready.size() < kBatchesAhead; });
            // On a stop the full batch is dropped and no end or failure is recorded; only the
            // destructor sets the flag.
            if (m_stopping)
                return;
            m_ready.push_back(std::move(batch));
            lock.unlock();
            m_changed.notify_all();
            batch = {};
            batch.reserve(kBatchWords);
        }
    } catch (...) {
        failure = std::current_exception();
    }
    {
        // The last words, read before the end or the failure, go on too.
        const std::lock_guard lock(m_mutex);
        if (!batch.empty())
            m_ready.push_back(std::move(batch));
        m_failure = failure;
        m_finished = true;
    }
    m_changed.notify_all();
}

std::optional<LocalWord> WordPrefetcher::next()
{
    // The mutex is taken only when the current batch is used up, so most calls touch no lock.
    if (m_handedOut == m_batch.size()) {
        std::unique_lock lock(m_mutex);
        m_changed.wait(lock, [this] { return !m_ready.empty() || m_finished; });
        // Queued batches drain before the failure is rethrown, so the words read before it come
        // first.
        if (m_ready.empty()) {
            if (m_failure)
                std::rethrow_exception(m_failure);
            return std::nullopt;
        }
        m_batch = std::move(m_ready.front());
        m_ready.pop_front();
        m_handedOut = 0;
        lock.unlock();
        // Wakes the reader, which may be waiting for room in the queue.
        m_changed.notify_all();
    }
    return std::move(m_batch[m_handedOut++]);
}
