#pragma once

#include <string>

// An independent reading of a phone number, by the phone-number library, for comparing our own
// normalisers with: the E.164 form of a number written as in Iran (UTF-8, any of the digit
// scripts the library knows), or empty when the library finds it no valid number.
std::string phoneOracleE164(const std::string &utf8);
// False when the tests were built without the library.
bool phoneOracleAvailable();
