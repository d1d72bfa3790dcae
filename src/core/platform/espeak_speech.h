#pragma once

#include "platform/speech_synthesizer.h"

// Linux: the espeak-ng program with its American or British English voice.
// The text goes in on standard input, so it can never be read as an option.
class EspeakSpeech : public SpeechSynthesizer
{
public:
    // With a file name the speech is written there as WAV instead of played.
    explicit EspeakSpeech(QString waveFile = {});

    Command command(const QString &text, const QString &culture) const override;
    QString readyLine() const override;
    QString failurePrefix() const override;

private:
    QString m_waveFile;
};
