#pragma once

// Secrets are stored as `ProtectedToken` texts ("dpapi:v1:" + Base64 of the platform protection's
// blob); `database/protectedtoken.h` is for every component that keeps secrets.

#include <QString>

// The stored form of a secret: "dpapi:v1:" followed by the standard Base64 text of the blob
// that the platform's data protection made of the secret's UTF-8 bytes, readable only by the
// same user. An empty secret is stored as the empty text. Shared by every component that
// keeps secrets (bot tokens, account credentials, shop bank fields).
namespace ProtectedToken {

inline constexpr char kPrefix[] = "dpapi:v1:";

// Whether text carries the current protected form (case-sensitive prefix).
bool isProtected(const QString &text);

// The protected form of plain; empty for an empty secret or when protection failed (then a
// warning line starting with logTag is written).
QString protect(const QString &plain, const char *logTag = "[Database]");

// The secret behind a protected text, or behind the older read-only form; empty for empty,
// tampered, foreign or unreadable input.
QString unprotect(const QString &text, const char *logTag = "[Database]");

// Whether text is a protected value that cannot be opened here (another user's or machine's
// key, a damaged key file, a damaged value); false for the empty text and other forms.
bool isUnreadable(const QString &text, const char *logTag = "[Database]");

// What failed in the last protection or unprotection, in Persian for the operator.
QString failureText();

// The older obfuscated form, read only: Base64 of the UTF-8 bytes combined by exclusive or
// with a key derived from this machine's identity. Empty when text is not such a value.
QString readLegacy(const QString &text);

} // namespace ProtectedToken
