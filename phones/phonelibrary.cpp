#include "phonelibrary.h"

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

Parsed parse(const std::string &digits, const char *region)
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
    if (!util().IsValidNumber(number))
        return {invalidVerdict(number), {}};
    Parsed parsed{Verdict::Valid, {}};
    util().Format(number, PhoneNumberUtil::E164, &parsed.e164);
    return parsed;
}

bool isValid(int countryCode, std::uint64_t nationalNumber)
{
    PhoneNumber number;
    number.set_country_code(countryCode);
    number.set_national_number(nationalNumber);
    return util().IsValidNumber(number);
}

} // namespace PhoneLibrary
