#pragma once

#include <stdexcept>
#include <string>
#include <vector>

// Command line of lexdrill-server.
struct ServerOptions
{
    std::string dataDir;
    std::string bindAddress = "127.0.0.1";
    int port = 0; // 0: any free port
    std::string catalogueDir;
    int accessTtlSeconds = 3600;
    int sessionTtlSeconds = 300;
    int headerTimeoutSeconds = 10;
    std::vector<std::string> allowedHosts; // host names accepted besides IP literals
    bool testControls = false;
    bool showHelp = false;

    // Throws UsageError for unknown options, missing values and out-of-range numbers.
    static ServerOptions parse(int argc, char **argv);
    static const char *usage();
};

struct UsageError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
