#pragma once

#include <cstdint>
#include <string>

// Debian's phone-number library behind standard types only: its headers stay out of every
// translation unit that sees Qt's. The library lives in a module of its own (phonemodule.h),
// loaded on the first number read; a program that cannot load it ends there. Thread-safe, as the
// library is.
namespace PhoneLibrary {

enum class Verdict {
    Valid,
    NotANumber,
    UnknownCountry,
    TooShort,
    TooLong,
    ImpossibleLength, // a length between the country's shortest and longest that it never uses
    LocalOnly,        // long enough only to be dialled inside its area: the area code is missing
    NoSuchNumber,     // a possible length, but no range of the numbering plan holds it
};

struct Parsed
{
    Verdict verdict = Verdict::NotANumber;
    std::string e164; // set only when valid
};

// Reads ASCII digits, led by "+" when the country code is written; a number without one is read
// as dialled in the region (a region code such as "IR"; "ZZ" reads international numbers only).
// An extension must already be gone: the digits are the number's alone.
Parsed parse(const std::string &digits, const char *region);

// Whether the national significant number is a valid number of the country.
bool isValid(int countryCode, std::uint64_t nationalNumber);

} // namespace PhoneLibrary
