/*
 * Speaks words by running an external program whose command a SpeechSynthesizer builds, one
 * utterance at a time. speak() stops any current utterance, marks the service as speaking and
 * awaits _speakProcess, which starts the process, feeds its input and waits until it ends. The
 * speaking flags are cleared, and changed emitted, through _setSpeaking: either by stop() or by
 * the end of the process that is still current. The accent selects en-GB or en-US for the command.
 */
#include "services/tts_service.h"

#include "utils/log.h"

#include <QProcess>

#include <qcoro/qcorosignal.h>

TtsService &TtsService::instance()
{
    static TtsService *service = new TtsService;
    return *service;
}

TtsService::TtsService()
    : m_synthesizer(SpeechSynthesizer::create())
{}

QString TtsService::currentLanguage() const
{
    return _accent == QLatin1String("uk") ? QStringLiteral("en-GB") : QStringLiteral("en-US");
}

QCoro::Task<> TtsService::speak(QString text, bool updateUI)
{
    // Blank text does nothing and leaves any current utterance playing.
    if (text.trimmed().isEmpty())
        co_return;
    // stop() kills the old process and clears _process, so the old coroutine later finds a
    // different _process and leaves the new state alone.
    if (_isSpeaking)
        stop();
    if (!_isInitialized)
        init();
    _isSpeaking = true;
    if (updateUI) {
        _isSpeakingVisible = true;
        emit changed();
    }
    co_await _speakProcess(std::move(text));
}

QCoro::Task<> TtsService::_speakProcess(QString text)
{
    const SpeechSynthesizer::Command command = m_synthesizer->command(text, currentLanguage());
    // Parented to the service and deleted with deleteLater once it has stopped.
    auto *process = new QProcess(this);
    process->setStandardOutputFile(QProcess::nullDevice());
    process->setStandardErrorFile(QProcess::nullDevice());
    _process = process;
    process->start(command.program, command.arguments);
    // Input is written only to a started process; closing the write channel lets a program that
    // reads stdin see the end of its input.
    if (process->state() != QProcess::NotRunning) {
        if (!command.standardInput.isEmpty())
            process->write(command.standardInput);
        process->closeWriteChannel();
    }

    // A process that cannot start ends in NotRunning as well, without
    // ever emitting `finished`.
    QPointer<QProcess> guard(process);
    // The QPointer covers the process being deleted during the wait; each stateChanged wakes the
    // loop so it can check the state again.
    while (guard && guard->state() != QProcess::NotRunning)
        co_await qCoro(guard.data(), &QProcess::stateChanged);

    // Read before deleteLater, while the process still exists.
    const bool failedToStart = guard && guard->error() == QProcess::FailedToStart;
    const QString error = guard ? guard->errorString() : QString();
    if (guard)
        guard->deleteLater();
    // Only the current utterance owns the speaking state: the end of one
    // that a newer one replaced must leave the newer one's state alone.
    if (_process == process) {
        _process = nullptr;
        _setSpeaking();
    }
    // Only the first start failure is logged, until resetForTests clears the flag.
    if (failedToStart && !m_failureLogged) {
        m_failureLogged = true;
        logLine(m_synthesizer->failurePrefix() + error);
    }
}

void TtsService::stop()
{
    if (_process) {
        // After the kill, the waiting _speakProcess resumes once the state reaches NotRunning and,
        // finding _process changed, leaves the speaking state to this call.
        _process->kill();
        _process = nullptr;
    }
    _setSpeaking();
}

void TtsService::_setSpeaking()
{
    if (!_isSpeaking)
        return;
    _isSpeaking = false;
    _isSpeakingVisible = false;
    emit changed();
}

void TtsService::init()
{
    if (_isInitialized)
        return;
    _isInitialized = true;
    logLine(m_synthesizer->readyLine());
}

void TtsService::setAccent(const QString &accent)
{
    if (accent == _accent)
        return;
    // Anything other than "uk" becomes "us"; for example, "au" while on "us" returns without
    // emitting.
    const QString normalised =
        accent == QLatin1String("uk") ? QStringLiteral("uk") : QStringLiteral("us");
    if (normalised == _accent)
        return;
    _accent = normalised;
    emit changed();
}

void TtsService::dispose()
{
    if (_process) {
        _process->kill();
        _process = nullptr;
    }
    // Disconnects every receiver of changed, so later state changes reach no one.
    disconnect(this, &TtsService::changed, nullptr, nullptr);
}

void TtsService::setSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer)
{
    // A null synthesizer restores the platform's own.
    m_synthesizer = synthesizer ? std::move(synthesizer) : SpeechSynthesizer::create();
}

void TtsService::resetForTests()
{
    // Runs first, so a running process is killed before the flags are reset.
    stop();
    _isSpeaking = false;
    _isSpeakingVisible = false;
    _isInitialized = false;
    _accent = QStringLiteral("us");
    m_failureLogged = false;
    m_synthesizer = SpeechSynthesizer::create();
}
