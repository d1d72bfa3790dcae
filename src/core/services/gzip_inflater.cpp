/*
 * Wraps a zlib inflate stream that accepts gzip input only (windowBits 16 + MAX_WBITS) and drains
 * it into caller buffers one read at a time. The constructor captures the input pointer and size.
 * Each read feeds zlib at most uInt-sized pieces, advances m_next and m_remaining by what zlib
 * consumed, and adds the output to m_total. When a member ends, the next pass restarts the stream
 * on a following 0x1f 0x8b header, fails on any other trailing bytes, or sets m_done once the
 * input is used up. Every failure throws CryptoError through fail.
 */
#include "services/gzip_inflater.h"

#include "services/crypto_service.h"

#include <zlib.h>

#include <algorithm>
#include <limits>

namespace {

[[noreturn]] void fail(const QString &reason)
{
    throw CryptoError((QStringLiteral("解密失败: ") + reason).toStdString());
}

} // namespace

GzipInflater::GzipInflater(QByteArrayView data, qsizetype maxBytes)
    : m_stream(std::make_unique<z_stream>())
    , m_next(reinterpret_cast<const unsigned char *>(data.data()))
    , m_remaining(data.size())
    , m_maxBytes(maxBytes)
{
    // The stream is released before throwing so the destructor does not call inflateEnd on a
    // stream that was never initialised.
    if (inflateInit2(m_stream.get(), 16 + MAX_WBITS) != Z_OK) {
        m_stream.reset();
        fail(QStringLiteral("无法初始化 gzip 解压"));
    }
}

GzipInflater::~GzipInflater()
{
    if (m_stream)
        inflateEnd(m_stream.get());
}

qsizetype GzipInflater::read(char *out, qsizetype room)
{
    // One byte past the limit is enough to tell that it was crossed.
    room = std::min(room, m_maxBytes + 1 - m_total);
    qsizetype written = 0;
    z_stream &stream = *m_stream;
    while (written < room && !m_done) {
        if (m_memberEnded) {
            if (m_remaining == 0) {
                m_done = true;
                break;
            }
            // RFC 1952 allows several members back to back; anything else
            // after the stream is damage.
            if (m_remaining >= 2 && m_next[0] == 0x1f && m_next[1] == 0x8b) {
                if (inflateReset(&stream) != Z_OK)
                    fail(QStringLiteral("gzip 数据损坏"));
                m_memberEnded = false;
                continue;
            }
            fail(QStringLiteral("gzip 数据之后有多余的 %1 字节").arg(m_remaining));
        }
        // Both sizes are capped at uInt's maximum because z_stream counts in uInt; the loop
        // handles the rest on later passes.
        const qsizetype space =
            std::min<qsizetype>(room - written, std::numeric_limits<uInt>::max());
        const qsizetype chunk = std::min<qsizetype>(m_remaining, std::numeric_limits<uInt>::max());
        stream.next_in = const_cast<Bytef *>(m_next);
        stream.avail_in = uInt(chunk);
        stream.next_out = reinterpret_cast<Bytef *>(out + written);
        stream.avail_out = uInt(space);

        const int rc = inflate(&stream, Z_NO_FLUSH);
        const qsizetype produced = space - qsizetype(stream.avail_out);
        written += produced;
        m_total += produced;
        // Consumed input is the chunk minus what zlib left in avail_in.
        m_next += chunk - qsizetype(stream.avail_in);
        m_remaining -= chunk - qsizetype(stream.avail_in);
        if (m_total > m_maxBytes)
            fail(QStringLiteral("解压后的数据超过上限 %1 字节").arg(m_maxBytes));

        if (rc == Z_STREAM_END) {
            m_memberEnded = true;
            continue;
        }
        if (rc == Z_OK)
            continue;
        // There was room for output, so a stall means the input ran out.
        if (rc == Z_BUF_ERROR && m_remaining == 0)
            fail(QStringLiteral("gzip 数据不完整"));
        fail(QStringLiteral("gzip 数据损坏") +
             (stream.msg ? QStringLiteral(" (%1)").arg(QString::fromUtf8(stream.msg)) : QString()));
    }
    return written;
}
