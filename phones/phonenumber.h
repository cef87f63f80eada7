#pragma once

#include <QString>
#include <QStringView>

// A phone number as a person or another program wrote it, read the one way the whole program
// reads numbers. What is no part of the number goes first: digits of every script become ASCII,
// separators (white space of any width, dashes, dots, slashes, brackets) and the invisible
// direction marks of text copied from a right-to-left line are dropped, a leading label such as
// "موبایل:" and a "tel:" URI's parameters are taken off, and a written extension is set aside.
// Debian's phone-number library then parses what is left, with national forms read as Iranian,
// validates it and writes it in E.164 ("+98…"). Pure functions, safe on any thread.
namespace Phones {

// Why a written text gives no number.
enum class Refusal {
    None,             // a valid number
    Blank,            // nothing but separators and marks: no number was written
    NotANumber,       // a character that is no part of a number (a letter, a second "+", ...)
    NoCountryCode,    // the international form was asked for and the country code is missing
    UnknownCountry,   // the country code is no country's
    TooShort,         // shorter than the country's numbers
    TooLong,          // longer than the country's numbers
    ImpossibleLength, // a length the country never uses
    LocalOnly,        // a local number without its area code
    NoSuchNumber,     // a possible length, but the numbering plan holds no such number
};

enum class Form {
    National,      // a number written without its country code is read as Iranian
    International, // the country code must be written, after "+" or "00"
};

struct Reading
{
    QString e164;      // "+" and ASCII digits, set only when the number is valid
    QString extension; // ASCII digits of an extension written after the number; never dialled
    Refusal refusal = Refusal::Blank;

    bool ok() const { return refusal == Refusal::None; }
    bool blank() const { return refusal == Refusal::Blank; }
    // The operator's Persian reason; empty for a valid number.
    QString reason() const;
};

Reading read(QStringView written, Form form = Form::National);
// The E.164 form, or empty when the text gives no valid number.
QString e164(QStringView written);
// Whether the text holds a decimal digit of any script: a cell or a line without one is no
// attempt at a number.
bool hasDigit(QStringView text);
// The operator's Persian words for a refusal; empty for Refusal::None.
QString refusalText(Refusal refusal);

} // namespace Phones
