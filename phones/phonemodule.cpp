/*
 * Judges phone numbers with the library and hands the result over a plain C boundary. A number is
 * parsed, checked for validity, then either formatted as E.164 or given the reason it failed. The
 * exported functions at the end wrap this so that only integers and character buffers cross
 * between module and program.
 */
#include "phonemodule.h"

#include "phonelibrary.h"

#include <algorithm>
#include <cstring>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

namespace PhoneLibrary {

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

const PhoneNumberUtil &util()
{
    // Made once, on whichever thread reads the first number; the metadata load takes a while.
    static const PhoneNumberUtil *const instance = PhoneNumberUtil::GetInstance();
    return *instance;
}

// Expects a number that parsed but failed the validity check; that is why a possible length means
// here that no such number exists.
Verdict invalidVerdict(const PhoneNumber &number)
{
    switch (util().IsPossibleNumberWithReason(number)) {
    case PhoneNumberUtil::IS_POSSIBLE:
        return Verdict::NoSuchNumber;
    case PhoneNumberUtil::IS_POSSIBLE_LOCAL_ONLY:
        return Verdict::LocalOnly;
    case PhoneNumberUtil::INVALID_COUNTRY_CODE:
        return Verdict::UnknownCountry;
    case PhoneNumberUtil::TOO_SHORT:
        return Verdict::TooShort;
    case PhoneNumberUtil::TOO_LONG:
        return Verdict::TooLong;
    case PhoneNumberUtil::INVALID_LENGTH:
        return Verdict::ImpossibleLength;
    }
    return Verdict::NoSuchNumber;
}

} // namespace

Parsed parseDigits(const std::string &digits, const char *region)
{
    PhoneNumber number;
    switch (util().Parse(digits, region, &number)) {
    case PhoneNumberUtil::NO_PARSING_ERROR:
        break;
    case PhoneNumberUtil::INVALID_COUNTRY_CODE_ERROR:
        return {Verdict::UnknownCountry, {}};
    case PhoneNumberUtil::TOO_SHORT_AFTER_IDD:
    case PhoneNumberUtil::TOO_SHORT_NSN:
        return {Verdict::TooShort, {}};
    case PhoneNumberUtil::TOO_LONG_NSN:
        return {Verdict::TooLong, {}};
    case PhoneNumberUtil::NOT_A_NUMBER:
        return {Verdict::NotANumber, {}};
    }
    // Parsing alone does not prove a number valid, so this check must precede the formatting.
    if (!util().IsValidNumber(number))
        return {invalidVerdict(number), {}};
    Parsed parsed{Verdict::Valid, {}};
    util().Format(number, PhoneNumberUtil::E164, &parsed.e164);
    return parsed;
}

bool validNumber(int countryCode, std::uint64_t nationalNumber)
{
    PhoneNumber number;
    number.set_country_code(countryCode);
    number.set_national_number(nationalNumber);
    return util().IsValidNumber(number);
}

} // namespace PhoneLibrary

int korvanePhoneParse(const char *digits, const char *region, char *e164, int e164Size)
{
    const PhoneLibrary::Parsed parsed = PhoneLibrary::parseDigits(digits, region);
    // The guard keeps the subtraction below from going negative and wrapping to a huge size. With
    // a size of 8, at most 7 characters are copied and the zero lands at index 7; a refused number
    // leaves an empty string.
    if (e164Size > 0) {
        const std::size_t length = std::min(parsed.e164.size(), std::size_t(e164Size - 1));
        std::memcpy(e164, parsed.e164.data(), length);
        e164[length] = '\0';
    }
    // The caller casts this back to the enum, so module and program must agree on the order of its
    // values.
    return static_cast<int>(parsed.verdict);
}

int korvanePhoneIsValid(int countryCode, unsigned long long nationalNumber)
{
    return PhoneLibrary::validNumber(countryCode, nationalNumber) ? 1 : 0;
}
