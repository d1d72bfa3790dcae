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

bool isIpLiteral(const std::string &host)
{
    unsigned char address[16];
    if (host.size() > 2 && host.front() == '[' && host.back() == ']')
        return inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), address) == 1;
    return inet_pton(AF_INET, host.c_str(), address) == 1;
}

} // namespace

HostCheck::HostCheck(std::string bindAddress, std::vector<std::string> allowedNames)
{
    m_names.push_back("localhost");
    if (!bindAddress.empty())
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
    int port = 80;
    if (colon != std::string::npos && (bracket == std::string::npos || colon > bracket)) {
        name = host.substr(0, colon);
        const char *begin = host.data() + colon + 1;
        const char *end = host.data() + host.size();
        const auto [stop, error] = std::from_chars(begin, end, port);
        if (begin == end || error != std::errc() || stop != end)
            return false;
    }
    if (name.empty() || port != m_port)
        return false;
    if (isIpLiteral(name))
        return true;
    for (const std::string &allowed : m_names) {
        if (name == allowed)
            return true;
    }
    return false;
}

std::string HostCheck::originOf(std::string_view hostHeader)
{
    return "http://" + lowered(hostHeader);
}
