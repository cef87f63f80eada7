#pragma once

// Bank fields are stored as `dpapi:v1:` protected values (the per-user protection of `platform/`);
// fields that an older build left in the clear or sealed as `enc:v1:` are moved to that form at
// start-up, written back only when every field succeeded. The context text of the older form's key
// is the build setting `KORVANE_SHOP_LEGACY_BANK_CONTEXT`.

#include <QString>

namespace Shop {
class Context;
}

// The stored form of the store's four bank fields (bank name, card number, card holder, IBAN):
// empty, "dpapi:v1:" + Base64 of a data-protection blob of the UTF-8 text (the form written),
// "enc:v1:" + Base64 of an AES-256-GCM sealing under a machine-bound key (older, read only),
// or plain text of a still older build (read unchanged).
namespace Shop::BankFields {

inline constexpr char kProtectedPrefix[] = "dpapi:v1:";
inline constexpr char kLegacyPrefix[] = "enc:v1:";

// The protected form; empty for empty input, and empty for non-empty input on failure.
QString protect(const QString &plain);
// The plain field; empty on any failure (foreign blob, damaged Base64, failed tag).
QString unprotect(const QString &stored);
// The context text mixed into the key of the older form (a build setting).
QString legacyKeyContext();

// Brings the stored fields of the profile row to the protected form: plain and older-form
// values are protected anew and written back in one statement, only when every one of them
// succeeded. Answers false only when that write failed.
bool reprotectStoredFields(Context &context);

} // namespace Shop::BankFields
