/*
 * Tests text-to-speech at two levels: the commands each platform synthesiser builds for a text,
 * and the shared TtsService singleton as it runs, replaces and stops utterances. ProgramSpeech
 * swaps in any program, such as a 60-second sleep, so an utterance lasts until stopped. Running
 * wraps a speak() coroutine so a test can poll for its end. Because the service is one shared
 * instance, the fixture resets it before and after each test, stopping any process first.
 */
#include "platform/espeak_speech.h"
#include "platform/power_shell_speech.h"
#include "services/tts_service.h"
#include "support/log_capture.h"
#include "widgets/tts_button.h"

#include <gtest/gtest.h>

#include <QCoroTask>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A synthesiser that runs any program instead of speaking.
class ProgramSpeech : public SpeechSynthesizer
{
public:
    // Ignores the text and culture it is given. Every command is just the program and arguments
    // set here, with no standard input.
    ProgramSpeech(QString program, QStringList arguments)
        : m_program(std::move(program))
        , m_arguments(std::move(arguments))
    {}
    Command command(const QString &, const QString &) const override
    {
        return {m_program, m_arguments, {}};
    }
    // The missing-synthesiser test counts these two exact lines in the log.
    QString readyLine() const override { return QStringLiteral("[TtsService] 就绪 (test)"); }
    QString failurePrefix() const override { return QStringLiteral("[TtsService] test 失败: "); }

private:
    QString m_program;
    QStringList m_arguments;
};

// Starts a task and reports when it has completed.
struct Running
{
    // The callback captures its own copy of the shared flag rather than this, so it never reaches
    // through the Running object itself.
    explicit Running(QCoro::Task<> task)
    {
        QCoro::connect(std::move(task), &context, [d = done] { *d = true; });
    }
    bool finished() const { return *done; }
    QObject context;
    std::shared_ptr<bool> done = std::make_shared<bool>(false);
};

class TtsTest : public ::testing::Test
{
protected:
    void SetUp() override { TtsService::instance().resetForTests(); }
    void TearDown() override
    {
        // Stops first so that an endless "sleep" from the test ends before the service is reset.
        TtsService::instance().stop();
        TtsService::instance().resetForTests();
    }
    // A "speech" that lasts until it is stopped.
    static void useEndlessSpeech()
    {
        // 60 seconds is longer than any wait here, so this speech ends only through stop() or a
        // replacing speak().
        TtsService::instance().setSynthesizer(std::make_unique<ProgramSpeech>(
            QStringLiteral("sleep"), QStringList{QStringLiteral("60")}));
    }
};

// The text begins like an option and mixes ASCII and typographic quotes, double quotes, a newline,
// a semicolon and shell syntax. Every synthesiser must pass all of it on as plain text.
const QString kAwkward =
    QStringLiteral("-v it's \u2018a\u2019 \u201Aquote\u201B \"x\"\n; rm -rf / $(id)");

} // namespace

// Inside the script's single-quoted string, the ASCII apostrophe and each of the four typographic
// single quotes is doubled, for example "Don't" becomes "Don''t". Double quotes and newlines pass
// through unchanged.
TEST(TtsCommands, PowerShellScriptKeepsEveryTextOneQuotedString)
{
    const struct
    {
        QString text;
        QString spoken; // what stands between the script's quotes
    } cases[] = {
        {QStringLiteral("Don't stop"), QStringLiteral("Don''t stop")},
        {QStringLiteral("It\u2019s late"), QStringLiteral("It\u2019\u2019s late")},
        {QStringLiteral("'\u2018\u2019\u201A\u201B"),
         QStringLiteral("''\u2018\u2018\u2019\u2019\u201A\u201A\u201B\u201B")},
        {QStringLiteral("-NoProfile \"x\"\nnext line"),
         QStringLiteral("-NoProfile \"x\"\nnext line")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        const QString expected =
            QStringLiteral("Add-Type -AssemblyName System.Speech\n"
                           "$s = New-Object System.Speech.Synthesis.SpeechSynthesizer\n"
                           "$v = $s.GetInstalledVoices() | Where-Object { "
                           "$_.VoiceInfo.Culture.Name -eq 'en-GB' }\n"
                           "if ($v) { $s.SelectVoice($v[0].VoiceInfo.Name) }\n"
                           "$s.Speak('") +
            c.spoken + QStringLiteral("')\n");
        EXPECT_EQ(PowerShellSpeech::script(c.text, QStringLiteral("en-GB")), expected);
        // The command passes the same script as one argument after -NoProfile -Command, and sends
        // nothing on standard input.
        const auto command = PowerShellSpeech().command(c.text, QStringLiteral("en-GB"));
        EXPECT_EQ(command.program, QStringLiteral("powershell"));
        EXPECT_EQ(command.arguments, (QStringList{QStringLiteral("-NoProfile"),
                                                  QStringLiteral("-Command"), expected}));
        EXPECT_TRUE(command.standardInput.isEmpty());
    }
}

TEST(TtsCommands, EspeakGetsTheTextOnlyOnItsInput)
{
    for (const QString &culture : {QStringLiteral("en-US"), QStringLiteral("en-GB")}) {
        const auto command = EspeakSpeech().command(kAwkward, culture);
        EXPECT_EQ(command.program, QStringLiteral("espeak-ng"));
        // en-GB selects the en-gb voice. The other culture tried here, en-US, selects en-us.
        const QString voice =
            culture == QLatin1String("en-GB") ? QStringLiteral("en-gb") : QStringLiteral("en-us");
        EXPECT_EQ(command.arguments, (QStringList{QStringLiteral("-v"), voice, QStringLiteral("-b"),
                                                  QStringLiteral("1"), QStringLiteral("--stdin")}));
        // The text reaches espeak-ng only as UTF-8 on standard input, never as an argument.
        EXPECT_EQ(command.standardInput, kAwkward.toUtf8());
    }
    const auto toFile =
        EspeakSpeech(QStringLiteral("/tmp/x.wav")).command(kAwkward, QStringLiteral("en-US"));
    // Writing to a file puts "-w" and the path at indices 4 and 5, right after "-b 1", and keeps
    // "--stdin" last.
    EXPECT_EQ(toFile.arguments.mid(4, 2),
              (QStringList{QStringLiteral("-w"), QStringLiteral("/tmp/x.wav")}));
    EXPECT_EQ(toFile.arguments.last(), QStringLiteral("--stdin"));
}

TEST_F(TtsTest, EspeakReallySpeaksAwkwardTextToAWaveFile)
{
    if (QStandardPaths::findExecutable(QStringLiteral("espeak-ng")).isEmpty())
        GTEST_SKIP() << "espeak-ng is not installed";
    QTemporaryDir dir;
    const QString wave = dir.filePath(QStringLiteral("speech.wav"));
    TtsService &tts = TtsService::instance();
    tts.setSynthesizer(std::make_unique<EspeakSpeech>(wave));
    // "uk" is the accent that maps to the en-GB voice.
    tts.setAccent(QStringLiteral("uk"));
    LogCapture log;

    Running run(tts.speak(kAwkward));
    // The service reports speaking as soon as speak() returns, before the process has finished.
    EXPECT_TRUE(tts.isSpeaking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return run.finished(); }, 20000));
    EXPECT_FALSE(tts.isSpeaking());
    EXPECT_FALSE(log.contains(QStringLiteral("失败")));

    QFile file(wave);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray data = file.readAll();
    EXPECT_TRUE(data.startsWith("RIFF"));
    // Far more than the header: the whole text was read and spoken.
    EXPECT_GT(data.size(), 20000);
}

// speak(text, false) is the auto-play path. It replaces the current process but leaves
// isSpeakingVisible false, so the buttons do not switch to stop.
TEST_F(TtsTest, ReplacedUtteranceNeverClearsTheNewOnesState)
{
    useEndlessSpeech();
    TtsService &tts = TtsService::instance();
    QSignalSpy changes(&tts, &TtsService::changed);

    Running first(tts.speak(QStringLiteral("first")));
    QProcess *firstProcess = tts.currentProcess();
    ASSERT_NE(firstProcess, nullptr);
    EXPECT_TRUE(tts.isSpeakingVisible());

    // Auto-play replaces it without switching the buttons to stop.
    Running second(tts.speak(QStringLiteral("second"), false));
    QProcess *secondProcess = tts.currentProcess();
    EXPECT_NE(secondProcess, firstProcess);
    // When the first utterance's task ends, it must leave the second utterance's process and flags
    // as they are.
    EXPECT_TRUE(QTest::qWaitFor([&] { return first.finished(); }, 5000));
    QCoreApplication::processEvents();
    EXPECT_TRUE(tts.isSpeaking());
    EXPECT_FALSE(tts.isSpeakingVisible());
    EXPECT_EQ(tts.currentProcess(), secondProcess);
    EXPECT_FALSE(second.finished());

    // stop() clears the speaking state and the process at once. The replaced task ends a little
    // later.
    tts.stop();
    EXPECT_FALSE(tts.isSpeaking());
    EXPECT_EQ(tts.currentProcess(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([&] { return second.finished(); }, 5000));
    EXPECT_FALSE(tts.isSpeaking());
}

// A program that cannot start still lets every speak() end with nothing shown as speaking. Across
// two attempts, the failure and the ready line are each logged exactly once.
TEST_F(TtsTest, MissingSynthesiserIsLoggedOnceAndEndsQuietly)
{
    TtsService &tts = TtsService::instance();
    tts.setSynthesizer(std::make_unique<ProgramSpeech>(
        QStringLiteral("lexdrill-no-such-synthesiser"), QStringList{}));
    LogCapture log;
    for (int i = 0; i < 2; ++i) {
        Running run(tts.speak(QStringLiteral("hello")));
        EXPECT_TRUE(QTest::qWaitFor([&] { return run.finished(); }, 5000));
        EXPECT_FALSE(tts.isSpeaking());
        EXPECT_FALSE(tts.isSpeakingVisible());
    }
    EXPECT_EQ(log.count(QStringLiteral("[TtsService] test 失败: ")), 1);
    EXPECT_EQ(log.count(QStringLiteral("[TtsService] 就绪 (test)")), 1);
}

TEST_F(TtsTest, BlankTextStartsNothingAndAccentFallsBackToUs)
{
    useEndlessSpeech();
    TtsService &tts = TtsService::instance();
    // Text that is only whitespace completes the task at once and starts no process.
    Running blank(tts.speak(QStringLiteral(" \n\t")));
    EXPECT_TRUE(blank.finished());
    EXPECT_FALSE(tts.isSpeaking());
    EXPECT_EQ(tts.currentProcess(), nullptr);

    // The spy counts two changes: the first "uk" and the "fr" that falls back to "us". Setting
    // "uk" a second time emits nothing.
    QSignalSpy changes(&tts, &TtsService::changed);
    tts.setAccent(QStringLiteral("uk"));
    EXPECT_EQ(tts.currentLanguage(), QStringLiteral("en-GB"));
    tts.setAccent(QStringLiteral("uk"));
    tts.setAccent(QStringLiteral("fr"));
    EXPECT_EQ(tts.accent(), QStringLiteral("us"));
    EXPECT_EQ(tts.currentLanguage(), QStringLiteral("en-US"));
    EXPECT_EQ(changes.count(), 2);
}

TEST_F(TtsTest, SpeakerButtonsFollowTheSpeechAndStopIt)
{
    useEndlessSpeech();
    TtsService &tts = TtsService::instance();
    TtsButton word(QStringLiteral("apple"), 26);
    TtsButton sentence(QStringLiteral("An apple a day."), 14, std::nullopt, QMargins());
    // With empty margins, the size hint is just the 14-pixel icon size.
    EXPECT_EQ(sentence.sizeHint(), QSize(14, 14));
    EXPECT_EQ(word.iconState(), QStringLiteral("speaker"));
    EXPECT_EQ(word.toolTip(), QStringLiteral("朗读"));

    QSignalSpy wordDone(&word, &TtsButton::tapHandled);
    // The tapped button shows "busy" and every other button shows "stop". Their tooltips switch to
    // the stop text, with any key hint in parentheses.
    word.click();
    EXPECT_EQ(word.iconState(), QStringLiteral("busy"));
    EXPECT_EQ(sentence.iconState(), QStringLiteral("stop"));
    EXPECT_EQ(sentence.toolTip(), QStringLiteral("停止"));
    sentence.setKeyHint(QStringLiteral("P"));
    EXPECT_EQ(sentence.toolTip(), QStringLiteral("停止 (P)"));

    // The busy button stops its own utterance.
    word.click();
    EXPECT_FALSE(tts.isSpeaking());
    EXPECT_TRUE(QTest::qWaitFor([&] { return wordDone.count() == 2; }, 5000));
    EXPECT_EQ(word.iconState(), QStringLiteral("speaker"));
    EXPECT_EQ(sentence.iconState(), QStringLiteral("speaker"));
    EXPECT_EQ(sentence.toolTip(), QStringLiteral("朗读 (P)"));

    // Auto-play leaves the speaker icons; a tap replaces it.
    Running autoPlay(tts.speak(QStringLiteral("apple"), false));
    EXPECT_EQ(sentence.iconState(), QStringLiteral("speaker"));
    QProcess *autoProcess = tts.currentProcess();
    sentence.click();
    EXPECT_NE(tts.currentProcess(), autoProcess);
    EXPECT_TRUE(tts.isSpeakingVisible());
    EXPECT_EQ(sentence.iconState(), QStringLiteral("busy"));
    EXPECT_EQ(word.iconState(), QStringLiteral("stop"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return autoPlay.finished(); }, 5000));
    EXPECT_TRUE(tts.isSpeakingVisible());

    // Another button's tap stops it too.
    word.click();
    EXPECT_FALSE(tts.isSpeaking());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return sentence.iconState() == QStringLiteral("speaker"); }, 5000));
}
