#include "services/ProtectedText.h"

#include <sodium.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

#include "platform/Files.h"

namespace {

constexpr const char* KEY_FOLDER_NAME = "tavik";
constexpr const char* KEY_FILE_NAME = "secretbox.key";
constexpr int BASE64_VARIANT = sodium_base64_VARIANT_ORIGINAL;

bool sodium_ready()
{
    static const bool ready = sodium_init() >= 0;
    return ready;
}

// The key, wiped when it goes out of scope.
struct Key {
    unsigned char bytes[crypto_secretbox_KEYBYTES];
    Key() { sodium_memzero(bytes, sizeof(bytes)); }
    ~Key() { sodium_memzero(bytes, sizeof(bytes)); }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
};

bool set_why(std::string* why, std::string text)
{
    if (why) *why = std::move(text);
    return false;
}

bool write_all(int fd, const unsigned char* data, size_t size)
{
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool read_all(int fd, unsigned char* data, size_t size)
{
    while (size) {
        ssize_t n = read(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// True when the open file is a regular file of this user, made mode 0600 when others had rights.
bool make_private(int fd, const struct stat& st)
{
    if (!S_ISREG(st.st_mode) || st.st_uid != geteuid()) return false;
    if (st.st_mode & 077) return fchmod(fd, 0600) == 0;
    return true;
}

// Reads the key of an existing key file. The file must be a regular file of this user holding
// exactly one key; read or write rights of others are taken away.
bool read_key(const std::string& key_file, Key& key, bool& missing)
{
    missing = false;
    int fd = open(key_file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        missing = (errno == ENOENT);
        return false;
    }
    struct stat st {};
    bool ok = fstat(fd, &st) == 0 && st.st_size == static_cast<off_t>(crypto_secretbox_KEYBYTES) && make_private(fd, st);
    if (ok) ok = read_all(fd, key.bytes, sizeof(key.bytes));
    close(fd);
    return ok;
}

} // namespace

bool MakePrivateFolder(const std::string& folder)
{
    if (folder.empty()) return false;
    for (size_t pos = folder.find('/', 1);; pos = folder.find('/', pos + 1)) {
        std::string level = folder.substr(0, pos);
        if (!level.empty() && mkdir(level.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (pos == std::string::npos) break;
    }
    struct stat st {};
    if (lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid()) return false;
    if (st.st_mode & 077) return chmod(folder.c_str(), 0700) == 0;
    return true;
}

namespace {

// Writes the bytes to a new temporary file of mode 0600 beside the file; its name in `temp`.
// What writes of the file cut off by a kill left beside it goes first.
bool write_private_temp(const std::string& file, const unsigned char* data, size_t size, std::string& temp)
{
    int fd = platform::open_temporary_beside(file, 0600, temp);
    if (fd < 0) return false;
    bool written = write_all(fd, data, size) && fsync(fd) == 0;
    written = (close(fd) == 0) && written;
    if (!written) unlink(temp.c_str());
    return written;
}

// Makes a new random key file. The key is written to a private temporary file and then linked
// to its name, so a reader never sees a half-written key and, when another process makes the
// key at the same moment, both end up with the one that was linked first.
bool make_key(const std::string& key_file, Key& key, std::string* why)
{
    size_t slash = key_file.rfind('/');
    if (slash == std::string::npos || !MakePrivateFolder(key_file.substr(0, slash)))
        return set_why(why, "the folder of the key file could not be made private: " + key_file.substr(0, slash == std::string::npos ? 0 : slash));

    randombytes_buf(key.bytes, sizeof(key.bytes));
    std::string temp;
    if (!write_private_temp(key_file, key.bytes, sizeof(key.bytes), temp)) return set_why(why, "the key file could not be made: " + key_file);
    bool linked = link(temp.c_str(), key_file.c_str()) == 0;
    int link_errno = errno;
    unlink(temp.c_str());
    if (linked) return true;

    bool missing = false;
    if (link_errno == EEXIST && read_key(key_file, key, missing)) return true;
    return set_why(why, "the key file could not be made: " + key_file);
}

} // namespace

std::string ProtectedTextKeyFile()
{
    std::string folder;
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config && config[0] == '/') folder = config;
    else {
        const char* home = std::getenv("HOME");
        if (!home || !*home) return std::string();
        folder = home;
        if (folder.back() != '/') folder += '/';
        folder += ".config";
    }
    if (folder.back() != '/') folder += '/';
    return folder + KEY_FOLDER_NAME + "/" + KEY_FILE_NAME;
}

bool IsProtectedText(const std::string& line)
{
    return line.rfind(PROTECTED_TEXT_PREFIX, 0) == 0;
}

bool ProtectText(const std::string& text, std::string& line, const std::string& key_file, std::string* why)
{
    line.clear();
    if (!sodium_ready()) return set_why(why, "the cryptography library could not start");
    if (key_file.empty()) return set_why(why, "there is no folder for the key file");

    Key key;
    bool missing = false;
    if (!read_key(key_file, key, missing)) {
        if (!missing) return set_why(why, "the key file is not usable: " + key_file);
        if (!make_key(key_file, key, why)) return false;
    }

    std::vector<unsigned char> sealed(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + text.size());
    unsigned char* nonce = sealed.data();
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(text.data()), text.size(), nonce,
                          key.bytes);

    std::string encoded(sodium_base64_ENCODED_LEN(sealed.size(), BASE64_VARIANT), '\0');
    sodium_bin2base64(encoded.data(), encoded.size(), sealed.data(), sealed.size(), BASE64_VARIANT);
    encoded.resize(std::strlen(encoded.c_str()));
    line = PROTECTED_TEXT_PREFIX + encoded;
    return true;
}

bool UnprotectText(const std::string& line, std::string& text, const std::string& key_file)
{
    text.clear();
    if (!IsProtectedText(line) || key_file.empty() || !sodium_ready()) return false;

    const std::string encoded = line.substr(std::strlen(PROTECTED_TEXT_PREFIX));
    std::vector<unsigned char> sealed(encoded.size() / 4 * 3 + 3);
    size_t sealed_size = 0;
    if (sodium_base642bin(sealed.data(), sealed.size(), encoded.data(), encoded.size(), nullptr, &sealed_size, nullptr, BASE64_VARIANT) != 0)
        return false;
    if (sealed_size < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return false;

    Key key;
    bool missing = false;
    if (!read_key(key_file, key, missing)) return false;

    const unsigned char* nonce = sealed.data();
    const size_t box_size = sealed_size - crypto_secretbox_NONCEBYTES;
    // one spare byte keeps the buffer valid for an empty text
    std::vector<unsigned char> opened(box_size - crypto_secretbox_MACBYTES + 1);
    if (crypto_secretbox_open_easy(opened.data(), nonce + crypto_secretbox_NONCEBYTES, box_size, nonce, key.bytes) != 0) return false;
    text.assign(reinterpret_cast<const char*>(opened.data()), box_size - crypto_secretbox_MACBYTES);
    sodium_memzero(opened.data(), opened.size());
    return true;
}

bool WritePrivateFile(const std::string& file, const std::string& bytes)
{
    if (file.empty()) return false;
    std::string temp;
    if (!write_private_temp(file, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), temp)) return false;
    if (std::rename(temp.c_str(), file.c_str()) == 0) return true;
    unlink(temp.c_str());
    return false;
}

void MakeFilePrivate(const std::string& file)
{
    int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    if (fstat(fd, &st) == 0) make_private(fd, st);
    close(fd);
}

bool CreatePrivateFile(const std::string& file, const std::string& bytes)
{
    if (file.empty()) return false;
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    // (a umask can only take rights away; the mode is set again in case the file system adds any)
    bool written = fchmod(fd, 0600) == 0 && write_all(fd, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
    written = (close(fd) == 0) && written;
    if (!written) unlink(file.c_str());
    return written;
}

std::string RandomSecretText(size_t length)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    if (!sodium_ready()) return std::string();
    std::string text(length, '\0');
    for (char& c : text) c = alphabet[randombytes_uniform(sizeof(alphabet) - 1)];
    return text;
}
