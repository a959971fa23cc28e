#pragma once

// Protected text: a short secret (a password) stored in a text file as one line that only the
// same user account can turn back into the secret.
//
// The line is PROTECTED_TEXT_PREFIX followed by the base64 of a fresh random nonce and the
// secret sealed with it (XSalsa20-Poly1305 secret box, libsodium). The key is 32 random bytes of
// the user's own, kept in a key file outside the documents folder (ProtectedTextKeyFile): its
// folder is made with mode 0700 and the file with mode 0600 when a secret is first protected.
// A line copied to another account, or kept after its key was lost, does not open there.

#include <string>

// Every protected line starts with this text.
inline constexpr const char* PROTECTED_TEXT_PREFIX = "tavik-secretbox-1:";

// The current user's key file: $XDG_CONFIG_HOME (when it is an absolute path), else
// $HOME/.config, then "/tavik/secretbox.key"; empty when neither gives a folder.
std::string ProtectedTextKeyFile();

// True when the line has the form of a protected line (it starts with the prefix).
bool IsProtectedText(const std::string& line);

// Seals the text with the key in key_file, making the key (and its folder) when it does not
// exist yet. Every call uses a new nonce, so the same text gives a different line each time.
// False when no usable key can be had; `why` then says what failed (it never holds the text).
bool ProtectText(const std::string& text, std::string& line, const std::string& key_file, std::string* why = nullptr);

// Opens a protected line with the key in key_file. False, with `text` cleared, when the line is
// not a protected line, its contents are damaged, the key file is missing or unusable, or the
// key is not the one that sealed it. Never makes a key.
bool UnprotectText(const std::string& line, std::string& text, const std::string& key_file);

// Private files (the files that hold protected lines, and the key file itself).

// Replaces the file in one step by a new one of mode 0600 holding the bytes: they are written to
// a temporary file beside it first, then renamed over it, so a reader sees the old file or the
// new one, never a part. False, with the old file left as it was, when any step fails.
bool WritePrivateFile(const std::string& file, const std::string& bytes);

// A regular file of this user that others may read or write is closed to them (mode 0600).
void MakeFilePrivate(const std::string& file);

// Makes the folder and its missing parents (mode 0700 for those made here); the folder itself
// must be a folder of this user (not a link) and is closed to others. False when it is not.
bool MakePrivateFolder(const std::string& folder);

// Creates the file, which must not exist yet (nor be a link), with mode 0600 and the bytes. False
// when any step fails; a part written is then removed.
bool CreatePrivateFile(const std::string& file, const std::string& bytes);

// `length` characters drawn uniformly from letters and digits by the cryptographic generator;
// empty when it cannot start.
std::string RandomSecretText(size_t length);
