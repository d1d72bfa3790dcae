#pragma once

#include <httplib.h>

#include <chrono>

// The HTTP library's server with a connection loop of its own. The library's loop bounds
// each read but not a request as a whole, so a client that sends one header line every few
// seconds holds a worker for ever. Here the request line and headers must arrive within
// the header time-out and a whole request within the request time-out; a connection that
// misses either is closed.
class HttpServer : public httplib::Server
{
public:
    HttpServer();

    void setHeaderTimeout(std::chrono::milliseconds timeout) { m_headerTimeout = timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_requestTimeout = timeout; }

    // For the request being handled on the calling thread: close its connection once the
    // reply is out (the reply says so), e.g. when its body is left unread.
    static void closeAfterReply();
    // For the request being handled on the calling thread: drop its connection at once, so
    // that the client gets no reply at all.
    static void dropConnection();

private:
#ifndef _WIN32
    bool process_and_close_socket(socket_t sock) override;
    static void lingerWhileDraining(socket_t sock);
#endif
    static constexpr std::size_t kMaxDrainBytes = 32 * 1024 * 1024;

    std::chrono::milliseconds m_headerTimeout{10000};
    std::chrono::milliseconds m_requestTimeout{120000};
};
