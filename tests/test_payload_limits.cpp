// Crafted payloads of at most 2 MB: each is either read within 512 MiB of
// peak memory or refused with a clear error. Every case runs in a child
// process with its address space capped 512 MiB above where it started, so
// a payload that would cost gigabytes fails the case instead of the machine,
// and the child's peak resident size is measured against its own start.

#include "services/api_service.h"
#include "services/book_content_parser.h"
#include "services/crypto_service.h"
#include "support/payload_encryptor.h"

#include <QByteArray>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <new>
#include <string>

namespace {

const QByteArray kKey = QByteArrayLiteral("k3Y9pQ7wZt2mB8xR4vN6cL1sD5fH0jGa");
constexpr qsizetype kMaxPayloadBytes = 2 * 1000 * 1000;
constexpr long kBudgetKiB = 512L * 1024;

enum class Outcome { Read = 0, Refused = 1, OutOfMemory = 2, Crashed = 3 };

struct ChildReport
{
    Outcome outcome = Outcome::Crashed;
    long peakGrowthKiB = 0;
    std::string message;
};

long statusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return -1;
}

// Runs `work` in a forked child: the address space may grow by the budget
// only, and the peak resident size is reset at the start (clear_refs 5), so
// its growth is the work's own.
ChildReport inChild(const std::function<void()> &work)
{
    int fds[2];
    if (pipe(fds) != 0)
        return {Outcome::Crashed, 0, "pipe failed"};
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        std::ofstream("/proc/self/clear_refs") << "5";
        const long startKiB = statusKiB("VmRSS");
        const long virtualKiB = statusKiB("VmSize");
        rlimit limit{};
        limit.rlim_cur = limit.rlim_max = static_cast<rlim_t>(virtualKiB + kBudgetKiB) * 1024;
        setrlimit(RLIMIT_AS, &limit);
        Outcome outcome = Outcome::Read;
        std::string message;
        try {
            work();
        } catch (const std::bad_alloc &) {
            outcome = Outcome::OutOfMemory;
        } catch (const std::exception &e) {
            outcome = Outcome::Refused;
            message = e.what();
        }
        const long peakKiB = statusKiB("VmHWM");
        const std::string report = std::to_string(static_cast<int>(outcome)) + " " +
                                   std::to_string(peakKiB - startKiB) + " " + message;
        [[maybe_unused]] const ssize_t written = write(fds[1], report.data(), report.size());
        close(fds[1]);
        _exit(0);
    }
    close(fds[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t n; (n = read(fds[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ChildReport result;
    if (report.empty())
        return result; // killed or crashed before reporting
    const size_t first = report.find(' ');
    const size_t second = report.find(' ', first + 1);
    result.outcome = static_cast<Outcome>(std::stoi(report.substr(0, first)));
    result.peakGrowthKiB = std::stol(report.substr(first + 1, second - first - 1));
    result.message = report.substr(second + 1);
    return result;
}

QByteArray repeated(const QByteArray &head, const QByteArray &item, qsizetype count,
                    const QByteArray &tail)
{
    QByteArray out;
    out.reserve(head.size() + (item.size() + 1) * count + tail.size());
    out += head;
    for (qsizetype i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += item;
    }
    out += tail;
    return out;
}

struct Case
{
    const char *name;
    QByteArray json;
    bool readable; // expected to be read rather than refused
};

class PayloadLimits : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("LEXDRILL_PAYLOAD_KEY", kKey);
        CryptoService::instance().resetForTests();
    }
    void TearDown() override
    {
        qunsetenv("LEXDRILL_PAYLOAD_KEY");
        CryptoService::instance().resetForTests();
    }

    static QString seal(const QByteArray &json)
    {
        return PayloadEncryptor::encryptBytes(kKey, json, true);
    }

    static void check(const Case &c, const std::function<void(const QString &)> &read)
    {
        SCOPED_TRACE(c.name);
        const QString payload = seal(c.json);
        ASSERT_LE(payload.size(), kMaxPayloadBytes) << "the crafted payload itself is too large";
        const ChildReport report = inChild([&] { read(payload); });
        EXPECT_NE(report.outcome, Outcome::OutOfMemory) << "more than 512 MiB was asked for";
        ASSERT_NE(report.outcome, Outcome::Crashed);
        EXPECT_LT(report.peakGrowthKiB, kBudgetKiB);
        std::printf("[ %s ] peak growth %ld KiB\n", c.name, report.peakGrowthKiB);
        if (c.readable) {
            EXPECT_EQ(report.outcome, Outcome::Read) << report.message;
        } else {
            EXPECT_EQ(report.outcome, Outcome::Refused);
            // A clear error names the ceiling that was passed.
            EXPECT_NE(report.message.find("上限"), std::string::npos) << report.message;
        }
    }
};

} // namespace

TEST_F(PayloadLimits, BookContentsAreReadOrRefusedWithinTheBudget)
{
    const QByteArray tiny = R"({"id":1,"book_id":1})";
    const QByteArray word =
        R"({"id":7,"book_id":1,"word":"w","definition":"释义","synonyms":["a","b","c","d","e"]})";
    const Case cases[] = {
        // Twelve million words from well under a megabyte.
        {"tiny words", repeated("[", tiny, 3000000, "]"), false},
        // A real-sized book of compact words is read.
        {"many small words", repeated("[", word, 150000, "]"), true},
        // List items cost far more than their two bytes of text.
        {"list items",
         repeated("[", repeated(R"({"id":1,"book_id":1,"sentences":[)", "1", 400000, "]}"), 40,
                  "]"),
         false},
        {"deep nesting",
         R"([{"id":1,"book_id":1,"definition":)" + QByteArray(500000, '[') +
             QByteArray(500000, ']') + "}]",
         false},
        {"one huge word",
         R"([{"id":1,"book_id":1,"definition":")" + QByteArray(60 << 20, 'a') + "\"}]", false},
    };
    for (const Case &c : cases)
        check(c, [](const QString &payload) { ApiService::_decodeBookPayload(payload); });
}

TEST_F(PayloadLimits, ObjectPayloadsAreReadOrRefusedWithinTheBudget)
{
    const Case cases[] = {
        {"supplement of many entries",
         repeated(R"({"added_hash":"h","data":{)", R"("w":{"mnemonic":"记"})", 200000, "}}"), true},
        {"flat array", repeated(R"({"data":[)", "0", 30000000, "]}"), false},
        {"empty arrays", repeated(R"({"data":[)", "[]", 20000000, "]}"), false},
        {"values within the text ceiling", repeated(R"({"data":[)", "0", 4000000, "]}"), false},
        {"deep nesting", QByteArray(400000, '[') + QByteArray(400000, ']'), false},
    };
    for (const Case &c : cases)
        check(c,
              [](const QString &payload) { CryptoService::instance().decryptJsonObject(payload); });
}

// The book contents as one list of maps, for tools: the same bounds.
TEST_F(PayloadLimits, BookTreesAreReadOrRefusedWithinTheBudget)
{
    const QByteArray word = R"({"id":7,"book_id":1,"word":"w","synonyms":["a","b"]})";
    const Case cases[] = {
        {"many small words", repeated("[", word, 100000, "]"), true},
        {"tiny words", repeated("[", "{}", 20000000, "]"), false},
        {"values", repeated("[", repeated("{\"a\":[", "0", 300000, "]}"), 100, "]"), false},
        {"one huge word", "[{\"a\":\"" + QByteArray(60 << 20, 'a') + "\"}]", false},
        {"deep nesting", "[" + QByteArray(400000, '[') + QByteArray(400000, ']') + "]", false},
    };
    for (const Case &c : cases)
        check(c,
              [](const QString &payload) { CryptoService::instance().decryptBookData(payload); });
}
