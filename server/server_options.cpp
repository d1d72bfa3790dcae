/*
 * Reads the server's command line into a ServerOptions value, starting from the built-in catalogue
 * directory. The two flags are matched first; every other option takes the next argument as its
 * value, and numeric values are range-checked. Any bad input throws UsageError with the text to
 * show, and a data directory is required unless help was asked for.
 */
#include "server_options.h"

#include <charconv>
#include <string_view>

#ifndef LEXDRILL_DEFAULT_CATALOGUE_DIR
// A build setting can define this macro to change the default catalogue directory.
#define LEXDRILL_DEFAULT_CATALOGUE_DIR "catalogue"
#endif

namespace {

// The whole text must be a decimal number within range, so "80x", an empty text and 70000 for
// --port all fail with the same message.
int parseNumber(std::string_view option, std::string_view text, int minimum, int maximum)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < minimum ||
        value > maximum)
        throw UsageError(std::string(option) + " needs a number from " + std::to_string(minimum) +
                         " to " + std::to_string(maximum));
    return value;
}

} // namespace

ServerOptions ServerOptions::parse(int argc, char **argv)
{
    ServerOptions options;
    options.catalogueDir = LEXDRILL_DEFAULT_CATALOGUE_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string_view option = argv[i];
        if (option == "--test-controls") {
            options.testControls = true;
            continue;
        }
        if (option == "--help" || option == "-h") {
            options.showHelp = true;
            continue;
        }
        // Any other option needs a following argument, so an unknown option in last position is
        // reported as "unknown option or missing value".
        if (i + 1 >= argc)
            throw UsageError("unknown option or missing value: " + std::string(option));
        const std::string_view value = argv[++i];
        // An option may repeat: later values replace earlier ones, except --allow-host, which
        // collects each name given.
        if (option == "--data")
            options.dataDir = value;
        else if (option == "--port")
            options.port = parseNumber(option, value, 0, 65535);
        else if (option == "--bind")
            options.bindAddress = value;
        else if (option == "--catalogue")
            options.catalogueDir = value;
        else if (option == "--access-ttl")
            options.accessTtlSeconds = parseNumber(option, value, 1, 365 * 24 * 3600);
        else if (option == "--session-ttl")
            options.sessionTtlSeconds = parseNumber(option, value, 1, 24 * 3600);
        else if (option == "--header-timeout")
            options.headerTimeoutSeconds = parseNumber(option, value, 1, 300);
        else if (option == "--allow-host")
            options.allowedHosts.emplace_back(value);
        else
            throw UsageError("unknown option: " + std::string(option));
    }
    // With --help the data directory may be left out, so help can be shown without other options.
    if (!options.showHelp && options.dataDir.empty())
        throw UsageError("--data DIR is required");
    return options;
}

const char *ServerOptions::usage()
{
    return "usage: lexdrill-server --data DIR [--port N] [--bind 127.0.0.1] [--catalogue DIR]\n"
           "                      [--access-ttl SECONDS] [--session-ttl SECONDS]\n"
           "                      [--header-timeout SECONDS] [--allow-host NAME]... "
           "[--test-controls]\n"
           "The payload key is read from the environment variable LEXDRILL_PAYLOAD_KEY\n"
           "(32 ASCII letters and digits).\n";
}
