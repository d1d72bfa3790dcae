/*
 * Builds the espeak-ng command for a text: the British voice only for "en-GB", otherwise the
 * American one. With a wave file set, it adds -w to write there, and the text is passed as UTF-8
 * bytes on standard input.
 */
#include "platform/espeak_speech.h"

EspeakSpeech::EspeakSpeech(QString waveFile)
    : m_waveFile(std::move(waveFile))
{}

SpeechSynthesizer::Command EspeakSpeech::command(const QString &text, const QString &culture) const
{
    const QString voice =
        culture == QLatin1String("en-GB") ? QStringLiteral("en-gb") : QStringLiteral("en-us");
    // "-b 1" tells espeak-ng its input is UTF-8, matching the toUtf8 bytes passed below.
    QStringList arguments{QStringLiteral("-v"), voice, QStringLiteral("-b"), QStringLiteral("1")};
    if (!m_waveFile.isEmpty())
        arguments << QStringLiteral("-w") << m_waveFile;
    arguments << QStringLiteral("--stdin");
    return {QStringLiteral("espeak-ng"), arguments, text.toUtf8()};
}

QString EspeakSpeech::readyLine() const
{
    return QStringLiteral("[TtsService] 就绪 (espeak-ng TTS)");
}

QString EspeakSpeech::failurePrefix() const
{
    return QStringLiteral("[TtsService] espeak-ng TTS 失败: ");
}
