#pragma once

#include <QByteArrayView>
#include <QList>
#include <optional>

// A JSON text that already is what Qt's compact writer makes of it. The bridge program writes
// its event lines with that writer, so a line can be stored as it came instead of parsing it
// and writing it again: when the line is in that form, the stored text is the same either way.
//
// The form recognised is a subset, on the safe side: no white space outside texts, the keys of
// every object in Qt's order and each once, keys of printable ASCII without escapes, texts of
// well-formed UTF-8 whose only escapes are those Qt writes (\" \\ \b \f \n \r \t), numbers as
// plain integers of at most 18 digits (no "-0"), and true, false and null. Anything else (a
// fraction, an exponent, "\/", "\u0041", a key out of order) is not recognised, and the caller
// writes the parsed value again as before.
namespace CompactJson {

// One member of the top-level object, as it stands in the text: the key without its quotes
// and the value's whole text.
struct Member
{
    QByteArrayView key;
    QByteArrayView value;
};

// The members of the top-level object in text order, when text is a JSON object that Qt's
// compact writer would write back byte for byte; nothing otherwise. The views point into text.
std::optional<QList<Member>> members(QByteArrayView text);

} // namespace CompactJson
