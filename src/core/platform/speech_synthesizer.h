#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

// How one utterance is spoken on this platform: the synthesiser program, its
// arguments and what it reads on standard input. The text only ever travels
// as one argument or as input, never through a shell.
class SpeechSynthesizer
{
public:
    struct Command
    {
        QString program;
        QStringList arguments;
        QByteArray standardInput;
    };

    virtual ~SpeechSynthesizer() = default;

    // `culture` is "en-US" or "en-GB".
    virtual Command command(const QString &text, const QString &culture) const = 0;
    // The diagnostic line written when the service becomes ready.
    virtual QString readyLine() const = 0;
    // The prefix of the line written when the program cannot be started.
    virtual QString failurePrefix() const = 0;

    // The implementation of the platform the program was built for.
    static std::unique_ptr<SpeechSynthesizer> create();
};
