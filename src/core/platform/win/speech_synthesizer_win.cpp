/*
 * This build's speech factory always returns the PowerShell synthesiser.
 */
#include "platform/power_shell_speech.h"
#include "platform/speech_synthesizer.h"

std::unique_ptr<SpeechSynthesizer> SpeechSynthesizer::create()
{
    return std::make_unique<PowerShellSpeech>();
}
