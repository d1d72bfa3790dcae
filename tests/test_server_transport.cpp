// The reference server's guards below the API: host names, slow and compressed requests,
// the request log and the memory that requests may leave behind.
#include "support/reference_server.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <zlib.h>

#include <QFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// A raw loopback connection, for requests the HTTP client would not send.
class RawConnection
{
public:
    explicit RawConnection(quint16 port)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected =
            ::connect(m_fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) == 0;
    }
    ~RawConnection() { ::close(m_fd); }
    RawConnection(const RawConnection &) = delete;
    RawConnection &operator=(const RawConnection &) = delete;

    bool connected() const { return m_connected; }
    bool send(const std::string &data)
    {
        return ::send(m_fd, data.data(), data.size(), MSG_NOSIGNAL) == ssize_t(data.size());
    }
    // Waits up to `ms` for the server to answer or close; true when it did. What arrived is
    // discarded once the connection is closed.
    bool serverSpokeWithin(int ms)
    {
        pollfd fd{m_fd, POLLIN, 0};
        if (::poll(&fd, 1, ms) <= 0)
            return false;
        char buffer[4096];
        while (::recv(m_fd, buffer, sizeof buffer, MSG_DONTWAIT) > 0) {
        }
        return true;
    }

    // Everything the server sends until it closes the connection (or `ms` pass).
    std::string readUntilClosed(int ms)
    {
        std::string received;
        const auto end = Clock::now() + std::chrono::milliseconds(ms);
        char buffer[4096];
        while (Clock::now() < end) {
            pollfd fd{m_fd, POLLIN, 0};
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
            if (::poll(&fd, 1, int(left)) <= 0)
                break;
            const ssize_t count = ::recv(m_fd, buffer, sizeof buffer, 0);
            if (count <= 0)
                break;
            received.append(buffer, std::size_t(count));
        }
        return received;
    }

private:
    int m_fd;
    bool m_connected = false;
};

std::string gzip(const std::string &plain)
{
    z_stream stream{};
    deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    std::string out(deflateBound(&stream, uLong(plain.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(plain.data()));
    stream.avail_in = uInt(plain.size());
    stream.next_out = reinterpret_cast<Bytef *>(out.data());
    stream.avail_out = uInt(out.size());
    deflate(&stream, Z_FINISH);
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

qint64 residentKiB(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

} // namespace

TEST(ReferenceServerTransportTest, RequestsForOtherHostNamesAreRefused)
{
    ReferenceServer server;
    const std::string port = std::to_string(server.port());
    const struct
    {
        std::string host;
        int status;
    } cases[] = {
        {"127.0.0.1:" + port, 200},
        {"localhost:" + port, 200},
        {"LOCALHOST:" + port, 200},
        // Bound to 127.0.0.1: other addresses are not this server's.
        {"[::1]:" + port, 421},
        {"127.0.0.2:" + port, 421},
        {"10.1.2.3:" + port, 421},
        // A page of another site whose name was pointed at 127.0.0.1 (DNS rebinding).
        {"evil.example:" + port, 421},
        {"127.0.0.1.evil.example:" + port, 421},
        {"localhost", 421},
        {"127.0.0.1:1", 421},
        {"127.0.0.1:" + port + "x", 421},
        {"", 421},
    };
    // Each host gets a fresh client and is tried on two paths, an API route and the auth confirm
    // route, which must give the same status.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.host);
        httplib::Client client("127.0.0.1", server.port());
        for (const char *path : {"/api/books", "/auth/confirm?session_id=00"}) {
            // The explicit Host header replaces the one the client would build from its own
            // address, so the tested name travels over the loopback connection.
            const auto result = client.Get(path, {{"Host", c.host}});
            ASSERT_TRUE(result);
            EXPECT_EQ(result->status, c.status) << path;
        }
    }

    // A refused request's body is never read as a request of its own.
    RawConnection raw(server.port());
    // A complete GET that the server would answer with 200 if it parsed the refused POST's body as
    // a second pipelined request on the same connection.
    const std::string inner = "GET /api/books HTTP/1.1\r\nHost: 127.0.0.1:" + port + "\r\n\r\n";
    ASSERT_TRUE(raw.send("POST /api/analytics/ping HTTP/1.1\r\nHost: evil.example:" + port +
                         "\r\nContent-Length: " + std::to_string(inner.size()) + "\r\n\r\n" +
                         inner));
    const std::string replies = raw.readUntilClosed(10000);
    // rfind at position 0 only matches at the start, so this checks that the very first bytes are
    // the 421 status line.
    EXPECT_EQ(replies.rfind("HTTP/1.1 421", 0), 0u) << replies;
    // Searching from offset 1 skips the first status line; finding no other means exactly one
    // response came back for the bytes sent.
    EXPECT_EQ(replies.find("HTTP/1.1", 1), std::string::npos) << replies;

    ReferenceServerOptions named;
    // The extra argument adds one more accepted host name; the loopback names are still tested
    // above on a server without it.
    named.extraArguments = {QStringLiteral("--allow-host"), QStringLiteral("lexdrill.lan")};
    ReferenceServer lan(named);
    httplib::Client client("127.0.0.1", lan.port());
    const auto allowed =
        client.Get("/api/books", {{"Host", "lexdrill.lan:" + std::to_string(lan.port())}});
    ASSERT_TRUE(allowed);
    EXPECT_EQ(allowed->status, 200);
}

TEST(ReferenceServerTransportTest, CompressedRequestBodiesAreRefused)
{
    ReferenceServer server;
    // 64 MiB of blanks shrink to about 64 KiB: the body limit counts the compressed bytes.
    const std::string bomb = gzip(std::string(64 * 1024 * 1024, ' '));
    // Keeps the payload under 1 MiB on the wire, so the 415 below answers the Content-Encoding
    // header rather than the body's size.
    ASSERT_LT(bomb.size(), 1024u * 1024u);
    // Resident memory is sampled before the four requests; the check after allows 16 MiB of
    // growth, a quarter of the 64 MiB the body would take if inflated.
    const qint64 before = residentKiB(server.processId());
    // The body is gzip for every name, so the refusal must come from the header alone, including
    // names the server does not know.
    for (const char *encoding : {"gzip", "deflate", "br", "x-unknown"}) {
        SCOPED_TRACE(encoding);
        httplib::Client client("127.0.0.1", server.port());
        const auto result = client.Post("/api/analytics/ping", {{"Content-Encoding", encoding}},
                                        bomb, "application/json");
        ASSERT_TRUE(result);
        EXPECT_EQ(result->status, 415);
        EXPECT_NE(result->body.find("message"), std::string::npos);
    }
    EXPECT_LT(residentKiB(server.processId()) - before, 16 * 1024) << "nothing was inflated";

    httplib::Client client("127.0.0.1", server.port());
    // identity names no transformation, so it must be accepted like a request with no
    // Content-Encoding at all.
    const auto plain = client.Post("/api/analytics/ping", {{"Content-Encoding", "identity"}},
                                   R"({"device_id": "dev-1"})", "application/json");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->status, 200);
}

TEST(ReferenceServerTransportTest, SlowClientsLockNobodyOut)
{
    ReferenceServer server;
    // More incomplete requests than the old fixed pool had workers, each kept alive by a
    // header line every half second, so that no single read ever times out.
    std::vector<std::unique_ptr<RawConnection>> slow;
    // Each of the 40 connections sends a request line and a Host header but no blank line, so
    // every one stays in the middle of its headers.
    for (int i = 0; i < 40; ++i) {
        slow.push_back(std::make_unique<RawConnection>(server.port()));
        ASSERT_TRUE(slow.back()->connected());
        ASSERT_TRUE(slow.back()->send("GET /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    }
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // wait_for releases the mutex while waiting and returns false every 500 ms, which sends one
    // more header line on each connection, or true once finished is set and notified.
    std::thread trickle([&] {
        std::unique_lock lock(mutex);
        while (!done.wait_for(lock, std::chrono::milliseconds(500), [&] { return finished; })) {
            for (const auto &connection : slow)
                connection->send("X-Slow: 1\r\n");
        }
    });

    httplib::Client client("127.0.0.1", server.port());
    // The five-second time-outs bound the test: a server held up by the slow connections makes Get
    // return an empty result rather than hang.
    client.set_connection_timeout(5, 0);
    client.set_read_timeout(5, 0);
    const auto result = client.Get("/api/books");
    {
        // finished is set under the mutex so the trickle thread's predicate check cannot miss the
        // notification.
        std::lock_guard lock(mutex);
        finished = true;
    }
    done.notify_all();
    // Joined before any ASSERT can return, since destroying a still-joinable std::thread calls
    // std::terminate.
    trickle.join();
    ASSERT_TRUE(result) << "no answer while slow clients are connected";
    EXPECT_EQ(result->status, 200);
}

TEST(ReferenceServerTransportTest, RequestHeadersMustArriveWithinTheHeaderTimeOut)
{
    ReferenceServerOptions options;
    options.extraArguments = {QStringLiteral("--header-timeout"), QStringLiteral("1")};
    options.captureLog = true;
    ReferenceServer server(options);

    // One header line every quarter second never lets a single read time out; the header
    // time-out still ends the connection.
    RawConnection trickle(server.port());
    ASSERT_TRUE(trickle.send("GET /api/books HTTP/1.1\r\nHost: 127.0.0.1\r\n"));
    const auto started = Clock::now();
    bool closed = false;
    // Each pass waits 250 ms; when the server stays silent another header line is sent, so bytes
    // keep arriving about every quarter second. The 8-second cap fails the test instead of hanging
    // it.
    while (!closed && Clock::now() - started < std::chrono::seconds(8)) {
        closed = trickle.serverSpokeWithin(250);
        if (!closed)
            trickle.send("X-Slow: 1\r\n");
    }
    EXPECT_TRUE(closed);
    // With a one-second header time-out, four seconds leaves room for scheduling but not for a
    // time-out that the trickle keeps restarting.
    EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
    EXPECT_TRUE(server.waitForLog("headers did not arrive in time")
                    .contains("headers did not arrive in time"));

    // An idle connection that never starts a request is closed the same way.
    RawConnection idle(server.port());
    const auto idleStarted = Clock::now();
    // The client sends nothing, so the only thing that can make the socket readable within 8
    // seconds is the server closing it.
    EXPECT_TRUE(idle.serverSpokeWithin(8000));
    EXPECT_LT(Clock::now() - idleStarted, std::chrono::seconds(4));

    // Normal requests are unaffected.
    httplib::Client client("127.0.0.1", server.port());
    const auto result = client.Get("/api/books");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->status, 200);
}

TEST(ReferenceServerTransportTest, ControlCharactersInPathsCannotForgeLogLines)
{
    ReferenceServerOptions options;
    options.captureLog = true;
    ReferenceServer server(options);
    httplib::Client client("127.0.0.1", server.port());
    // Once percent-decoded, the path holds CR, LF, an escape sequence and a backslash; written
    // raw, the CRLF would begin a new line that reads like a server entry for /forged.
    ASSERT_TRUE(client.Get("/x%0D%0A[lexdrill-server]%20GET%20/forged%20200%1B[2K\\end"));
    // The C++ literal is the text \\end, the escaped form of the path's backslash, so the wait
    // ends only after the escaped request line is in the log.
    const QByteArray log = server.waitForLog("\\\\end");
    ASSERT_TRUE(log.contains("\\\\end")) << log.toStdString();
    for (const QByteArray &line : log.split('\n'))
        EXPECT_FALSE(line.startsWith("[lexdrill-server] GET /forged")) << line.toStdString();
    EXPECT_FALSE(log.contains('\r'));
    EXPECT_FALSE(log.contains('\x1b'));
    // Control bytes appear as \x with two lowercase hex digits and the backslash is doubled, all
    // on one line that ends with the 404 status.
    EXPECT_TRUE(log.contains("/x\\x0d\\x0a[lexdrill-server] GET /forged 200\\x1b[2K\\\\end 404"))
        << log.toStdString();
}

TEST(ReferenceServerTransportTest, RequestsLeaveNoCountersBehindWithoutTestControls)
{
    ReferenceServerOptions options;
    // With test controls off and the log discarded, memory growth can only come from state the
    // server keeps per request.
    options.testControls = false;
    options.discardLog = true;
    ReferenceServer server(options);
    httplib::Client client("127.0.0.1", server.port());
    // Keep-alive sends every request over one connection, so per-connection memory is not what
    // gets measured.
    client.set_keep_alive(true);
    const std::string filler(4000, 'p');
    // The warm-up request lets one-time allocations happen before the baseline is taken.
    ASSERT_TRUE(client.Get("/warm-up"));
    const qint64 before = residentKiB(server.processId());
    ASSERT_GT(before, 0);
    // 4,000 distinct paths of 4 kB: kept per path, they would take 16 MB.
    for (int i = 0; i < 4000; ++i)
        ASSERT_TRUE(client.Get("/" + std::to_string(i) + "/" + filler));
    // 6 MiB allowed against 4000 × 4 kB = 16,000 kB if each path were kept.
    EXPECT_LT(residentKiB(server.processId()) - before, 6 * 1024);
}
