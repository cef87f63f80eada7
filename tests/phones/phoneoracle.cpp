/*
 * Parses a text with libphonenumber and gives its E.164 form, or an empty string when the parse
 * fails or the number is not valid. The two text readers share one helper and differ only in the
 * default region they pass.
 */
#include "phoneoracle.h"

#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

namespace {

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberUtil;

std::string e164(const std::string &utf8, const char *region)
{
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    if (util->Parse(utf8, region, &number) != PhoneNumberUtil::NO_PARSING_ERROR || !util->IsValidNumber(number))
        return {};
    std::string formatted;
    util->Format(number, PhoneNumberUtil::E164, &formatted);
    return formatted;
}

} // namespace

std::string phoneOracleE164(const std::string &utf8)
{
    return e164(utf8, "IR");
}

std::string phoneOracleInternationalE164(const std::string &utf8)
{
    // ZZ is the library's unknown region, so a plain national number does not parse.
    return e164(utf8, "ZZ");
}

bool phoneOracleValidIranian(std::uint64_t nationalNumber)
{
    PhoneNumber number;
    number.set_country_code(98);
    number.set_national_number(nationalNumber);
    return PhoneNumberUtil::GetInstance()->IsValidNumber(number);
}
