/*
 * Starts the server: reads the options and the payload key, opens the data store, loads the
 * catalogue, binds the socket and serves until a stop signal. A bad option, a missing or malformed
 * key or an unreadable catalogue ends the process with status 2 before any request is served. On
 * POSIX, SIGINT and SIGTERM are blocked in the main thread before the server starts its threads,
 * and a detached thread waits for them to stop the app. The listening address is printed to stdout
 * once binding has succeeded, and startup statistics go to stderr.
 */
#include "catalogue.h"
#include "payload_cipher.h"
#include "server_app.h"
#include "server_options.h"
#include "server_store.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <thread>

#ifndef _WIN32
#include <pthread.h>
#endif

namespace {

// Exit status for bad options, a missing or invalid key, or a catalogue that cannot be loaded;
// other failures exit with 1.
constexpr int kConfigurationError = 2;

// Prints the message with the program prefix to stderr and returns `status`, so a caller can write
// `return fail(...)`.
int fail(const std::string &message, int status)
{
    std::fprintf(stderr, "lexdrill-server: %s\n", message.c_str());
    return status;
}

} // namespace

int main(int argc, char **argv)
{
    ServerOptions options;
    try {
        // parse throws UsageError for bad arguments; the usage text is printed after the error
        // message.
        options = ServerOptions::parse(argc, argv);
    } catch (const UsageError &error) {
        std::fprintf(stderr, "lexdrill-server: %s\n%s", error.what(), ServerOptions::usage());
        return kConfigurationError;
    }
    if (options.showHelp) {
        std::fputs(ServerOptions::usage(), stdout);
        return 0;
    }

    // Checked before any directory or database is touched, so a missing key leaves no data
    // directory behind.
    const char *key = std::getenv("LEXDRILL_PAYLOAD_KEY");
    if (!key || !*key)
        return fail("LEXDRILL_PAYLOAD_KEY is not set (32 ASCII letters and digits)",
                    kConfigurationError);
    if (!PayloadCipher::isValidKey(key))
        return fail("LEXDRILL_PAYLOAD_KEY must be exactly 32 ASCII letters and digits",
                    kConfigurationError);

#ifndef _WIN32
    // Termination requests are taken by one thread with sigwait, so the server stops
    // cleanly instead of dying mid-write; every thread started later inherits the mask.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // With SIGPIPE ignored, a write to a client that has closed its socket fails with an error
    // instead of killing the process.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    try {
        // The reported load time covers opening the store and loading the catalogue, not the
        // parsing of the options.
        const auto started = std::chrono::steady_clock::now();
        const PayloadCipher cipher(key);
        // create_directories also succeeds when the directory already exists; server.db lives
        // inside it.
        std::filesystem::create_directories(options.dataDir);
        ServerStore store((std::filesystem::path(options.dataDir) / "server.db").string());
        Catalogue catalogue;
        try {
            // Catalogue failures get status 2 and the directory's name; any other exception
            // reaches the outer catch and gives status 1.
            catalogue = Catalogue::load(options.catalogueDir, cipher);
        } catch (const std::exception &error) {
            return fail("cannot load the catalogue from " + options.catalogueDir + ": " +
                            error.what(),
                        kConfigurationError);
        }

        ServerApp app(options, store, catalogue, cipher);
        // bind returns the port actually taken, so with port 0 the printed address shows the port
        // the system chose.
        const int port = app.bind();
        if (port <= 0)
            return fail(
                "cannot listen on " + options.bindAddress + ":" + std::to_string(options.port), 1);
        const std::string host = options.bindAddress.find(':') != std::string::npos
                                     ? "[" + options.bindAddress + "]"
                                     : options.bindAddress;
        std::printf("listening on http://%s:%d\n", host.c_str(), port);
        // stdout is fully buffered when it is not a terminal, so the flush lets a process reading
        // the pipe see the address at once.
        std::fflush(stdout);
        const auto loadMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - started)
                                .count();
        std::fprintf(stderr, "[lexdrill-server] %zu books ready in %lld ms, data in %s%s\n",
                     catalogue.books().size(), static_cast<long long>(loadMs),
                     options.dataDir.c_str(), options.testControls ? ", test controls on" : "");

#ifndef _WIN32
        // The signal set is captured by value; sigwait takes a signal from the set because it
        // stays blocked in this thread too.
        std::thread stopper([&app, stopSignals] {
            int received = 0;
            sigwait(&stopSignals, &received);
            app.stop();
            // Idle keep-alive connections hold their workers for seconds; the store is
            // consistent between requests, so a stop that lingers is cut short.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            // _Exit skips destructors and atexit handlers, so the store and the app are not torn
            // down while workers may still be using them.
            std::_Exit(0);
        });
        stopper.detach();
#endif
        // Blocks until stop() is called; a normal return gives exit status 0.
        app.run();
        return 0;
    } catch (const std::exception &error) {
        return fail(error.what(), 1);
    }
}
