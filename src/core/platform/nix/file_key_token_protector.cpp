/*
 * Encrypts and decrypts small secrets with AES-256-GCM under a 32-byte key kept in a file of the
 * current user. protect and unprotect both start with ensureKey, which loads the key once into
 * m_key through readKeyFile; when that yields nothing, it makes a new key with createKeyFile.
 * readKeyFile accepts only a regular, exactly 32-byte file owned by the effective user with no
 * group or other permission bits. createKeyFile writes the new key under a random temporary name
 * and then links it into place. Each output is the nonce, then the ciphertext, then the tag, and
 * both directions feed the same associated data.
 */
#include "platform/nix/file_key_token_protector.h"

#include "utils/app_paths.h"
#include "utils/log.h"

#include <QFile>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// 32 key bytes select AES-256, 12 is the nonce length set explicitly on the GCM context, and 16 is
// the full tag length.
constexpr int kKeySize = 32;
constexpr int kNonceSize = 12;
constexpr int kTagSize = 16;
// Binds every ciphertext to its purpose, so a blob made for something else
// under the same key never passes as a token.
constexpr unsigned char kAssociatedData[] = "lexdrill-token-v1";

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// write may take fewer bytes than asked, so the loop advances by what was written; an interrupted
// call is retried and any other error returns false.
bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

const unsigned char *bytes(const QByteArray &data)
{
    return reinterpret_cast<const unsigned char *>(data.constData());
}

unsigned char *bytes(QByteArray &data)
{
    return reinterpret_cast<unsigned char *>(data.data());
}

} // namespace

// In this build the factory hands out the file-key protector, keeping its key at
// AppPaths::tokenKeyFile().
std::unique_ptr<TokenProtector> TokenProtector::create()
{
    return std::make_unique<FileKeyTokenProtector>(AppPaths::tokenKeyFile());
}

FileKeyTokenProtector::FileKeyTokenProtector(QString keyFile)
    : m_keyFile(std::move(keyFile))
{}

// Wipes the cached key so it does not stay behind in freed memory.
FileKeyTokenProtector::~FileKeyTokenProtector()
{
    if (!m_key.isEmpty())
        OPENSSL_cleanse(m_key.data(), static_cast<size_t>(m_key.size()));
}

std::optional<QByteArray> FileKeyTokenProtector::readKeyFile(QString *problem) const
{
    const QByteArray path = QFile::encodeName(m_keyFile);
    // O_NOFOLLOW: a symbolic link planted at the key's place is never read.
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        *problem = error == ENOENT ? QString() : errnoText(error);
        return std::nullopt;
    }
    struct stat info
    {
    };
    std::optional<QByteArray> key;
    // Every check uses the opened descriptor, not the path, so the file inspected is the one that
    // is read.
    if (::fstat(fd, &info) != 0) {
        *problem = errnoText(errno);
    } else if (!S_ISREG(info.st_mode)) {
        *problem = QStringLiteral("not a regular file");
    } else if (info.st_uid != ::geteuid()) {
        *problem = QStringLiteral("owned by another user");
    } else if ((info.st_mode & 077) != 0) {
        // Others could have read it: the key is no longer a secret.
        *problem =
            QStringLiteral("readable by other users (mode %1)").arg(info.st_mode & 0777, 0, 8);
    } else if (info.st_size != kKeySize) {
        *problem = QStringLiteral("wrong size");
    } else {
        QByteArray buffer(kKeySize, Qt::Uninitialized);
        qsizetype got = 0;
        // Reads arrive in pieces and are added to got; end of file or an error before 32 bytes
        // ends the loop with got short, which gives "short read".
        while (got < kKeySize) {
            const ssize_t n = ::read(fd, buffer.data() + got, static_cast<size_t>(kKeySize - got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += n;
        }
        if (got == kKeySize)
            key = buffer;
        else
            *problem = QStringLiteral("short read");
        OPENSSL_cleanse(buffer.data(), static_cast<size_t>(buffer.size()));
    }
    ::close(fd);
    return key;
}

std::optional<QByteArray> FileKeyTokenProtector::createKeyFile(bool replaceExisting) const
{
    // If the random generator fails, nothing is written and the caller gets no key.
    QByteArray key(kKeySize, Qt::Uninitialized);
    if (RAND_bytes(bytes(key), kKeySize) != 1)
        return std::nullopt;

    // The key is written to a private temporary file first (created with mode
    // 0600, so it is never readable by others, not even for a moment) and
    // then linked into place, so no reader ever sees a half-written key.
    QByteArray suffix(8, Qt::Uninitialized);
    // 8 random bytes give a 16-hex-digit suffix, so the temporary name differs from run to run and
    // from other instances.
    RAND_bytes(bytes(suffix), static_cast<int>(suffix.size()));
    const QByteArray target = QFile::encodeName(m_keyFile);
    const QByteArray temporary = target + ".tmp-" + suffix.toHex();
    const int fd =
        ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        logLine(QStringLiteral("[Preferences] 无法创建令牌密钥文件 %1: %2")
                    .arg(m_keyFile, errnoText(errno)));
        return std::nullopt;
    }
    // fsync comes before the link so the key's bytes are on disk before the target name points at
    // them; errno is kept before close can change it.
    const bool written =
        ::fchmod(fd, 0600) == 0 && writeAll(fd, key.constData(), key.size()) && ::fsync(fd) == 0;
    const int writeError = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        logLine(QStringLiteral("[Preferences] 无法写入令牌密钥文件 %1: %2")
                    .arg(m_keyFile, errnoText(writeError)));
        return std::nullopt;
    }

    // The rejected old file is removed first; otherwise link would meet EEXIST and reread that
    // same file.
    if (replaceExisting)
        ::unlink(target.constData());
    // Unlike rename, link fails with EEXIST when the target exists, so instances creating a key at
    // the same time all end up with the first one linked.
    if (::link(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        if (error == EEXIST) {
            // Another instance created a key at the same moment: use that one.
            ::unlink(temporary.constData());
            QString problem;
            // Yields the other instance's key, or nullopt if even that file cannot be read.
            return readKeyFile(&problem);
        }
        // File systems without hard links: a rename is still atomic.
        if (::rename(temporary.constData(), target.constData()) != 0) {
            ::unlink(temporary.constData());
            logLine(QStringLiteral("[Preferences] 无法保存令牌密钥文件 %1: %2")
                        .arg(m_keyFile, errnoText(errno)));
            return std::nullopt;
        }
        return key;
    }
    ::unlink(temporary.constData());
    return key;
}

bool FileKeyTokenProtector::ensureKey()
{
    if (!m_key.isEmpty())
        return true;
    QString problem;
    std::optional<QByteArray> key = readKeyFile(&problem);
    if (!key) {
        // A non-empty problem means a file was there but was refused, so createKeyFile is told to
        // remove it first.
        const bool existed = !problem.isEmpty();
        if (existed)
            logLine(QStringLiteral(
                        "[Preferences] 令牌密钥文件不可用，重新生成 (已保存的登录状态失效): %1: %2")
                        .arg(m_keyFile, problem));
        key = createKeyFile(existed);
    }
    if (!key)
        return false;
    m_key = *key;
    return true;
}

std::optional<QByteArray> FileKeyTokenProtector::protect(const QByteArray &plain)
{
    if (!ensureKey())
        return std::nullopt;
    // GCM ciphertext is as long as the plaintext, so a 100-byte secret gives 12 + 100 + 16 = 128
    // bytes.
    QByteArray out(kNonceSize + plain.size() + kTagSize, Qt::Uninitialized);
    unsigned char *nonce = bytes(out);
    unsigned char *cipher = nonce + kNonceSize;
    if (RAND_bytes(nonce, kNonceSize) != 1)
        return std::nullopt;

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The order matters: choose the cipher, set the nonce length, then supply key and nonce. The
    // associated data goes in with a null output, and the tag is written directly after the
    // ciphertext.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_EncryptInit_ex(ctx.get(), nullptr, nullptr, bytes(m_key), nonce) != 1 ||
        EVP_EncryptUpdate(ctx.get(), nullptr, &length, kAssociatedData,
                          sizeof(kAssociatedData) - 1) != 1 ||
        EVP_EncryptUpdate(ctx.get(), cipher, &length, bytes(plain),
                          static_cast<int>(plain.size())) != 1 ||
        EVP_EncryptFinal_ex(ctx.get(), cipher + length, &finalLength) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagSize,
                            cipher + length + finalLength) != 1)
        return std::nullopt;
    return out;
}

std::optional<QByteArray> FileKeyTokenProtector::unprotect(const QByteArray &protectedData)
{
    // Anything under 28 bytes cannot hold a nonce and a tag; exactly 28 bytes is an empty secret.
    if (protectedData.size() < kNonceSize + kTagSize || !ensureKey())
        return std::nullopt;
    const unsigned char *nonce = bytes(protectedData);
    const unsigned char *cipher = nonce + kNonceSize;
    const int cipherSize = static_cast<int>(protectedData.size()) - kNonceSize - kTagSize;
    QByteArray tag = protectedData.right(kTagSize);
    QByteArray plain(cipherSize, Qt::Uninitialized);

    CipherContext ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
    int length = 0;
    int finalLength = 0;
    // The expected tag is set before DecryptFinal, where it is checked. A wrong key, altered bytes
    // or different associated data all fail there, and the unverified plaintext is wiped.
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, kNonceSize, nullptr) != 1 ||
        EVP_DecryptInit_ex(ctx.get(), nullptr, nullptr, bytes(m_key), nonce) != 1 ||
        EVP_DecryptUpdate(ctx.get(), nullptr, &length, kAssociatedData,
                          sizeof(kAssociatedData) - 1) != 1 ||
        EVP_DecryptUpdate(ctx.get(), bytes(plain), &length, cipher, cipherSize) != 1 ||
        EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagSize, bytes(tag)) != 1 ||
        EVP_DecryptFinal_ex(ctx.get(), bytes(plain) + length, &finalLength) != 1) {
        OPENSSL_cleanse(plain.data(), static_cast<size_t>(plain.size()));
        return std::nullopt;
    }
    // Trims plain to the count the decryption reported writing.
    plain.resize(length + finalLength);
    return plain;
}
