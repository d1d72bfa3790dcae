/*
 * Decides whether a Host header names this server. The constructor derives the accepted names from
 * the bind address and adds the lower-cased names given to it. `allows` splits the header into a
 * name and a port and requires the port set by `setPort`. It then compares an IP literal with the
 * bound address, or a name with the list.
 */
#include "host_check.h"

#include <charconv>

#ifndef _WIN32
#include <arpa/inet.h>
#else
#include <ws2tcpip.h>
#endif

namespace {

std::string lowered(std::string_view text)
{
    std::string out(text);
    for (char &c : out) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return out;
}

// The bytes of an IP literal ("[...]" around IPv6 optional); empty when it is none.
std::string addressBytes(std::string host)
{
    unsigned char address[16];
    // Brackets are removed only when both are present around something.
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    // IPv6 is tried first; the result is 16 bytes for IPv6 and 4 for IPv4.
    if (inet_pton(AF_INET6, host.c_str(), address) == 1)
        return std::string(reinterpret_cast<const char *>(address), 16);
    if (inet_pton(AF_INET, host.c_str(), address) == 1)
        return std::string(reinterpret_cast<const char *>(address), 4);
    return {};
}

bool isLoopback(const std::string &bytes)
{
    static const std::string v6Loopback("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\1", 16);
    // Every 127.x.x.x address counts as loopback, but for IPv6 only ::1 does.
    return (bytes.size() == 4 && bytes[0] == 127) || bytes == v6Loopback;
}

} // namespace

HostCheck::HostCheck(std::string bindAddress, std::vector<std::string> allowedNames)
{
    m_anyAddress = bindAddress.empty() || bindAddress == "0.0.0.0" || bindAddress == "::";
    m_boundAddress = addressBytes(bindAddress);
    if (m_anyAddress || isLoopback(m_boundAddress) || lowered(bindAddress) == "localhost")
        m_names.push_back("localhost");
    // A bind address that is a name, not a literal, is itself accepted, lower-cased.
    if (!bindAddress.empty() && m_boundAddress.empty())
        m_names.push_back(lowered(bindAddress));
    for (const std::string &name : allowedNames)
        m_names.push_back(lowered(name));
}

bool HostCheck::allows(std::string_view hostHeader) const
{
    const std::string host = lowered(hostHeader);
    // The port follows the last ':' that is not inside an IPv6 literal.
    const std::size_t bracket = host.rfind(']');
    const std::size_t colon = host.rfind(':');
    std::string name = host;
    // A header with no port means 80. `m_port` is 0 until `setPort` runs, so every header is
    // refused before that.
    int port = 80;
    // For "[::1]:8080" the colon at 5 follows the bracket at 4, giving "[::1]" and 8080; in
    // "[::1]" the last colon lies inside the brackets, so the port stays 80.
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        name = host.substr(0, colon);
        const char *begin = host.data() + colon + 1;
        const char *end = host.data() + host.size();
        const auto [stop, error] = std::from_chars(begin, end, port);
        // "host:", "host:8x" and out-of-range ports are refused.
        if (begin == end || error != std::errc() || stop != end)
            return false;
    }
    if (name.empty() || port != m_port)
        return false;
    // An IP literal is never matched against the names: when bound to all addresses any literal
    // passes, otherwise only the same bytes do.
    if (const std::string bytes = addressBytes(name); !bytes.empty())
        return m_anyAddress || bytes == m_boundAddress;
    for (const std::string &allowed : m_names) {
        if (name == allowed)
            return true;
    }
    return false;
}

std::string HostCheck::originOf(std::string_view hostHeader)
{
    // The whole header, port included, is lower-cased.
    return "http://" + lowered(hostHeader);
}
