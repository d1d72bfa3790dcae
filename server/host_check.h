#pragma once

#include <string>
#include <string_view>
#include <vector>

// Which names a request may address this server by. A browser page of another site can
// point its own host name at 127.0.0.1 (DNS rebinding) and then talk to this server as if
// it were that site; its requests carry that name in "Host". Requests are therefore served
// only for the bound address (any IP literal when bound to all addresses), "localhost" when
// bound to a loopback or to all addresses, and names allowed on the command line, and only
// on the server's own port.
class HostCheck
{
public:
    HostCheck(std::string bindAddress, std::vector<std::string> allowedNames);

    void setPort(int port) { m_port = port; }

    bool allows(std::string_view hostHeader) const;

    // "http://" + the host header, lower case: what a page served under that name sends as
    // its "Origin".
    static std::string originOf(std::string_view hostHeader);

private:
    std::vector<std::string> m_names; // lower case
    bool m_anyAddress = false;
    std::string m_boundAddress; // the bound IP literal's bytes; empty for a name
    int m_port = 0;
};
