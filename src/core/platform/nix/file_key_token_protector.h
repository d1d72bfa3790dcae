#pragma once

#include "platform/token_protector.h"

#include <QString>

// Linux: AES-256-GCM under a random per-user key kept in a file that only its
// owner may read (mode 0600). Output: 12-byte nonce | ciphertext | 16-byte tag.
class FileKeyTokenProtector : public TokenProtector
{
public:
    explicit FileKeyTokenProtector(QString keyFile);
    ~FileKeyTokenProtector() override;

    std::optional<QByteArray> protect(const QByteArray &plain) override;
    std::optional<QByteArray> unprotect(const QByteArray &protectedData) override;

private:
    // The key, loaded once; a missing or untrustworthy file is replaced by a
    // fresh key (tokens protected under the old one then read as absent).
    bool ensureKey();
    std::optional<QByteArray> readKeyFile(QString *problem) const;
    std::optional<QByteArray> createKeyFile(bool replaceExisting) const;

    QString m_keyFile;
    QByteArray m_key;
};
