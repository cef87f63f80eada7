#pragma once

// The phone-number module's entry points (libkorvane_phonemodule.so, loaded on the first number
// read): Debian's phone-number library and the protocol-buffer and ICU libraries behind it,
// several megabytes of memory, stay out of a program that never reads a number.
#define KORVANE_PHONE_MODULE_EXPORT extern "C" __attribute__((visibility("default")))

// The number's verdict (PhoneLibrary::Verdict as an int); when valid, its E.164 form in e164,
// cut to e164Size bytes with the terminating zero.
KORVANE_PHONE_MODULE_EXPORT int korvanePhoneParse(const char *digits, const char *region, char *e164, int e164Size);

// 1 when the national significant number is a valid number of the country, else 0.
KORVANE_PHONE_MODULE_EXPORT int korvanePhoneIsValid(int countryCode, unsigned long long nationalNumber);
