#pragma once

// How much text one message of the messaging service holds. The user-account client library
// sends a longer text without attachment as several messages, cut every `kMaxMessageBytes`
// bytes of UTF-8 (`tirsana::account::splitLongText`): what the operator approves, sees and
// counts as one message is one only when it fits. The operator is told the limit in
// characters, counted as a reader counts them (a letter with its marks, an emoji with its
// modifiers is one), for the very text at hand: a Latin letter takes one byte, a Persian
// letter two, the non-joiner three and an emoji four, so no single number of characters is
// the limit of every text.

#include <QString>

namespace MessageLength {

// The UTF-8 bytes of text that go as one message.
inline constexpr qsizetype kMaxMessageBytes = 4200;

// Whether the text, exactly as it is handed to the sender, goes as one message.
bool fitsOneMessage(const QString &text);

struct Measure
{
    qsizetype characters = 0; // as a reader counts them
    qsizetype fitting = 0;    // of the first characters, how many one message holds
    qsizetype bytes = 0;      // UTF-8
};
Measure measure(const QString &text);

// The refusal of a text that does not fit, naming its length and the limit for it in
// characters ("…%1 characters; one message holds %2 of them…"); empty when it fits.
QString tooLongText(const QString &text);

} // namespace MessageLength
