#pragma once

#include <cstdint>
#include <string>

// An independent reading of a phone number, by the phone-number library called directly, for
// comparing the program's own reading with: the E.164 form of a number written as in Iran
// (UTF-8, in any of the digit scripts the library knows), or empty when the library finds no
// valid number in it.
std::string phoneOracleE164(const std::string &utf8);
// The same for a number whose country code must be written.
std::string phoneOracleInternationalE164(const std::string &utf8);
// Whether the library holds the Iranian national significant number valid.
bool phoneOracleValidIranian(std::uint64_t nationalNumber);
// Kept apart from every Qt header: the library's headers and Qt's keywords do not mix.
