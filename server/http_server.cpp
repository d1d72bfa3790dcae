#include "http_server.h"

#ifndef _WIN32
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdio>

namespace {

using Clock = std::chrono::steady_clock;

#ifndef _WIN32

// Reads a connection through a small buffer, like the library's own stream, but gives up
// once the deadline of the request's current phase has passed. The phase changes when the
// blank line that ends the headers has been handed out.
class ConnectionStream final : public httplib::Stream
{
public:
    ConnectionStream(int sock, int readTimeoutMs, int writeTimeoutMs)
        : m_sock(sock)
        , m_readTimeoutMs(readTimeoutMs)
        , m_writeTimeoutMs(writeTimeoutMs)
    {}

    void startRequest(Clock::time_point headerDeadline, Clock::time_point requestDeadline)
    {
        m_headerDeadline = headerDeadline;
        m_requestDeadline = requestDeadline;
        m_inHeaders = true;
        m_lineLength = 0;
        m_lines = 0;
        m_expired = false;
    }

    bool expired() const { return m_expired; }
    bool inHeaders() const { return m_inHeaders; }
    bool hasBuffered() const { return m_begin < m_end; }

    // Waits until data can be read, at most until `deadline`.
    bool waitReadable(Clock::time_point deadline) const
    {
        // Rounded up, so that a wait that ends finds the deadline passed.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        pollfd fd{m_sock, POLLIN, 0};
        int ready = 0;
        do {
            ready = ::poll(&fd, 1, int(left.count()));
        } while (ready < 0 && errno == EINTR);
        return ready > 0;
    }

    bool is_readable() const override { return hasBuffered() || waitReadable(readDeadline()); }

    bool is_writable() const override
    {
        pollfd fd{m_sock, POLLOUT, 0};
        int ready = 0;
        do {
            ready = ::poll(&fd, 1, m_writeTimeoutMs);
        } while (ready < 0 && errno == EINTR);
        return ready > 0 && (fd.revents & (POLLERR | POLLHUP)) == 0;
    }

    ssize_t read(char *ptr, size_t size) override
    {
        if (!hasBuffered()) {
            if (!waitReadable(readDeadline())) {
                if (Clock::now() >= phaseDeadline())
                    m_expired = true;
                return -1;
            }
            ssize_t received = 0;
            do {
                received = ::recv(m_sock, m_buffer, sizeof m_buffer, 0);
            } while (received < 0 && errno == EINTR);
            if (received <= 0)
                return received;
            m_begin = 0;
            m_end = std::size_t(received);
        }
        const std::size_t count = std::min(size, m_end - m_begin);
        std::copy_n(m_buffer + m_begin, count, ptr);
        m_begin += count;
        if (m_inHeaders)
            track(ptr, count);
        return ssize_t(count);
    }

    ssize_t write(const char *ptr, size_t size) override
    {
        if (!is_writable())
            return -1;
        ssize_t sent = 0;
        do {
            sent = ::send(m_sock, ptr, size, MSG_NOSIGNAL);
        } while (sent < 0 && errno == EINTR);
        return sent;
    }

    void get_remote_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getpeername, ip, port);
    }

    void get_local_ip_and_port(std::string &ip, int &port) const override
    {
        address(::getsockname, ip, port);
    }

    socket_t socket() const override { return m_sock; }

private:
    Clock::time_point phaseDeadline() const
    {
        return m_inHeaders ? m_headerDeadline : m_requestDeadline;
    }

    Clock::time_point readDeadline() const
    {
        return std::min(phaseDeadline(), Clock::now() + std::chrono::milliseconds(m_readTimeoutMs));
    }

    // The headers end with the first empty line after the request line.
    void track(const char *data, std::size_t count)
    {
        for (std::size_t i = 0; i < count && m_inHeaders; ++i) {
            if (data[i] == '\n') {
                if (m_lineLength == 0 && m_lines > 0)
                    m_inHeaders = false;
                ++m_lines;
                m_lineLength = 0;
            } else if (data[i] != '\r') {
                ++m_lineLength;
            }
        }
    }

    template <typename Query> void address(Query query, std::string &ip, int &port) const
    {
        sockaddr_storage storage{};
        socklen_t length = sizeof storage;
        if (query(m_sock, reinterpret_cast<sockaddr *>(&storage), &length) != 0)
            return;
        char text[INET6_ADDRSTRLEN] = {};
        if (storage.ss_family == AF_INET) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(storage);
            inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (storage.ss_family == AF_INET6) {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(storage);
            inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    int m_sock;
    int m_readTimeoutMs;
    int m_writeTimeoutMs;
    char m_buffer[4096];
    std::size_t m_begin = 0;
    std::size_t m_end = 0;
    Clock::time_point m_headerDeadline;
    Clock::time_point m_requestDeadline;
    bool m_inHeaders = true;
    std::size_t m_lineLength = 0;
    std::size_t m_lines = 0;
    bool m_expired = false;
};

// The connection whose request the calling worker thread is handling.
struct CurrentConnection
{
    ConnectionStream *stream = nullptr;
    bool closeAfterReply = false;
    bool dropped = false;
};
thread_local CurrentConnection t_current;

int milliseconds(time_t seconds, time_t microseconds)
{
    return int(seconds * 1000 + microseconds / 1000);
}

#endif

} // namespace

HttpServer::HttpServer() = default;

void HttpServer::closeAfterReply()
{
#ifndef _WIN32
    t_current.closeAfterReply = true;
#endif
}

void HttpServer::dropConnection()
{
#ifndef _WIN32
    if (t_current.stream)
        ::shutdown(t_current.stream->socket(), SHUT_RDWR);
    t_current.dropped = true;
#endif
}

#ifndef _WIN32
bool HttpServer::process_and_close_socket(socket_t sock)
{
    // Headers and body go out in separate writes; without this the body of a small reply
    // waits for the client's delayed acknowledgement of the headers.
    const int on = 1;
    ::setsockopt(sock, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);

    ConnectionStream stream(sock, milliseconds(read_timeout_sec_, read_timeout_usec_),
                            milliseconds(write_timeout_sec_, write_timeout_usec_));
    bool ok = false;
    bool first = true;
    for (std::size_t left = keep_alive_max_count_; left > 0 && svr_sock_ != INVALID_SOCKET;
         --left) {
        // The first request's header time runs from the connection on; later ones wait idle
        // up to the keep-alive time-out and start their clock with their first byte.
        Clock::time_point start = Clock::now();
        const Clock::time_point idleEnd =
            first ? start + m_headerTimeout : start + std::chrono::seconds(keep_alive_timeout_sec_);
        bool readable = stream.hasBuffered();
        while (!readable && svr_sock_ != INVALID_SOCKET && Clock::now() < idleEnd)
            readable = stream.waitReadable(
                std::min(idleEnd, Clock::now() + std::chrono::milliseconds(100)));
        if (!readable)
            break;
        if (!first)
            start = Clock::now();
        first = false;

        stream.startRequest(start + m_headerTimeout, start + m_requestTimeout);
        t_current = {&stream, false, false};
        bool connectionClosed = false;
        ok = process_request(stream, left == 1, connectionClosed, {});
        const CurrentConnection handled = t_current;
        t_current = {};
        if (stream.expired()) {
            std::fprintf(stderr, "[lexdrill-server] closed a connection whose request %s in time\n",
                         stream.inHeaders() ? "headers did not arrive" : "did not arrive");
            break;
        }
        if (handled.closeAfterReply && !handled.dropped)
            lingerWhileDraining(sock);
        if (!ok || connectionClosed || handled.closeAfterReply || handled.dropped)
            break;
    }
    ::shutdown(sock, SHUT_RDWR);
    ::close(sock);
    return ok;
}

// Closing a socket with unread data makes the kernel reset the connection, and the reset can
// destroy the reply before the client has read it. So the sending side is closed first and
// what the client still sends is read and dropped, for a short while.
void HttpServer::lingerWhileDraining(socket_t sock)
{
    ::shutdown(sock, SHUT_WR);
    const Clock::time_point end = Clock::now() + std::chrono::seconds(2);
    std::size_t drained = 0;
    char buffer[16384];
    while (drained < kMaxDrainBytes) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now());
        pollfd fd{sock, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&fd, 1, int(left.count())) <= 0)
            return;
        const ssize_t received = ::recv(sock, buffer, sizeof buffer, 0);
        if (received <= 0)
            return;
        drained += std::size_t(received);
    }
}
#endif
