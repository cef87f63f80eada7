// Kept apart from every Qt header: the library's headers and Qt's keywords do not mix.
#include "phoneoracle.h"

#ifdef KORVANE_HAVE_PHONENUMBER
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumberutil.h>

std::string phoneOracleE164(const std::string &utf8)
{
    using i18n::phonenumbers::PhoneNumber;
    using i18n::phonenumbers::PhoneNumberUtil;
    const PhoneNumberUtil *util = PhoneNumberUtil::GetInstance();
    PhoneNumber number;
    // A number without a country prefix is read as an Iranian one. Text that does not parse and a
    // number that parses but is not valid both give the empty string.
    if (util->Parse(utf8, "IR", &number) != PhoneNumberUtil::NO_PARSING_ERROR || !util->IsValidNumber(number))
        return {};
    std::string formatted;
    util->Format(number, PhoneNumberUtil::E164, &formatted);
    return formatted;
}

bool phoneOracleAvailable()
{
    return true;
}
#else
// The empty answer here looks like an invalid number; phoneOracleAvailable() tells the two apart.
std::string phoneOracleE164(const std::string &)
{
    return {};
}

bool phoneOracleAvailable()
{
    return false;
}
#endif
