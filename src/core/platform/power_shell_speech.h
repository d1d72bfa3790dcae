#pragma once

#include "platform/speech_synthesizer.h"

// Windows: the system speech library, driven by a short PowerShell script.
// Built on every platform so that the script can be checked anywhere.
class PowerShellSpeech : public SpeechSynthesizer
{
public:
    Command command(const QString &text, const QString &culture) const override;
    QString readyLine() const override;
    QString failurePrefix() const override;

    // The script speaking `text` with an installed voice of `culture`, or the
    // default voice when there is none.
    static QString script(const QString &text, const QString &culture);
};
