#pragma once

#include <QByteArrayView>

#include <memory>

struct z_stream_s;

// Inflates gzip data (one or more members back to back) a piece at a time,
// so that a caller reading the text as it goes never holds all of it. More
// than maxBytes of output in total is an error, as is anything but another
// member after a member ends. Errors are CryptoError ("解密失败: ...").
class GzipInflater
{
public:
    // The data must outlive the inflater.
    GzipInflater(QByteArrayView data, qsizetype maxBytes);
    ~GzipInflater();
    GzipInflater(const GzipInflater &) = delete;
    GzipInflater &operator=(const GzipInflater &) = delete;

    // Writes up to `room` (> 0) bytes to `out` and returns how many; 0 only
    // once the last member has ended and the data is used up.
    qsizetype read(char *out, qsizetype room);
    // Output so far.
    qsizetype total() const { return m_total; }

private:
    std::unique_ptr<z_stream_s> m_stream;
    const unsigned char *m_next;
    qsizetype m_remaining;
    qsizetype m_maxBytes;
    qsizetype m_total = 0;
    bool m_memberEnded = false;
    bool m_done = false;
};
