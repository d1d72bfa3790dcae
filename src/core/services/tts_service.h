#pragma once

#include "platform/speech_synthesizer.h"

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <qcoro/qcorotask.h>

#include <memory>

// Speaks English words and sentences through the platform's synthesiser,
// one utterance at a time, each in its own operating-system process so the
// UI never waits for speech. Process-wide; listeners follow `changed`.
class TtsService : public QObject
{
    Q_OBJECT

public:
    static TtsService &instance();

    // Completes when the speech has ended, been stopped or failed; never
    // throws. A running utterance is stopped first. With `updateUI` false
    // (auto-play) speaker buttons keep their speaker icon.
    QCoro::Task<> speak(QString text, bool updateUI = true);
    // Ends the running speech at once.
    void stop();
    // One-time readiness step; later calls do nothing.
    void init();
    // "uk" chooses the British voice, anything else the American one.
    void setAccent(const QString &accent);
    // Ends a running speech and releases the listeners.
    void dispose();

    const QString &accent() const { return _accent; }
    // "en-GB" or "en-US".
    QString currentLanguage() const;
    bool isInitialized() const { return _isInitialized; }
    bool isSpeaking() const { return _isSpeaking; }
    bool isSpeakingVisible() const { return _isSpeakingVisible; }
    // The process of the current utterance, or null.
    QProcess *currentProcess() const { return _process; }

    // Test hooks: another synthesiser (none restores the platform's), and
    // the state of a fresh service (any running speech is ended).
    void setSynthesizer(std::unique_ptr<SpeechSynthesizer> synthesizer);
    void resetForTests();

signals:
    void changed();

private:
    TtsService();
    QCoro::Task<> _speakProcess(QString text);
    void _setSpeaking();

    std::unique_ptr<SpeechSynthesizer> m_synthesizer;
    QPointer<QProcess> _process;
    QString _accent = QStringLiteral("us");
    bool _isInitialized = false;
    bool _isSpeaking = false;
    bool _isSpeakingVisible = false;
    // A synthesiser that cannot be started is reported once per run.
    bool m_failureLogged = false;
};
