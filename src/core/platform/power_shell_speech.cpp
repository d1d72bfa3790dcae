/*
 * Builds the PowerShell invocation that speaks text through System.Speech, passing the whole
 * generated script as the single -Command argument with no standard input.
 */
#include "platform/power_shell_speech.h"

SpeechSynthesizer::Command PowerShellSpeech::command(const QString &text,
                                                     const QString &culture) const
{
    return {QStringLiteral("powershell"),
            {QStringLiteral("-NoProfile"), QStringLiteral("-Command"), script(text, culture)},
            {}};
}

QString PowerShellSpeech::readyLine() const
{
    return QStringLiteral("[TtsService] 就绪 (Windows PowerShell TTS)");
}

QString PowerShellSpeech::failurePrefix() const
{
    return QStringLiteral("[TtsService] Windows TTS 失败: ");
}

QString PowerShellSpeech::script(const QString &text, const QString &culture)
{
    // PowerShell takes the typographic single quotes as quote marks too;
    // doubling every kind keeps the text one single-quoted string.
    static const QString singleQuotes = QStringLiteral("'\u2018\u2019\u201A\u201B");
    QString quoted;
    quoted.reserve(text.size() + 8);
    // Each single-quote character is doubled, so "it's" becomes "it''s", which PowerShell reads
    // back as one quote inside the literal.
    for (const QChar c : text) {
        quoted.append(c);
        if (singleQuotes.contains(c))
            quoted.append(c);
    }

    QString s = QStringLiteral(
        "Add-Type -AssemblyName System.Speech\n"
        "$s = New-Object System.Speech.Synthesis.SpeechSynthesizer\n"
        "$v = $s.GetInstalledVoices() | Where-Object { $_.VoiceInfo.Culture.Name -eq 'LOCALE' }\n"
        "if ($v) { $s.SelectVoice($v[0].VoiceInfo.Name) }\n"
        "$s.Speak('TEXT')\n");
    // LOCALE is replaced before TEXT so that the word "LOCALE" inside the spoken text is never
    // substituted.
    s.replace(QStringLiteral("LOCALE"), culture);
    s.replace(QStringLiteral("TEXT"), quoted);
    return s;
}
