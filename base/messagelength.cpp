/*
 * Decides by UTF-8 bytes whether a text goes as one message and, when it does not, words the
 * refusal in characters. tooLongText asks fitsOneMessage first and has measure walk the text only
 * when it does not fit.
 */
#include "base/messagelength.h"

#include <QLocale>
#include <QTextBoundaryFinder>

namespace MessageLength {

namespace {

qsizetype utf8Bytes(QStringView text)
{
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0x80) {
            bytes += 1;
        } else if (unit < 0x800) {
            bytes += 2;
        } else if (QChar::isHighSurrogate(unit) && i + 1 < text.size() &&
                   QChar::isLowSurrogate(text[i + 1].unicode())) {
            bytes += 4;
            // Steps over the low half, already counted in the pair's four bytes.
            ++i;
        } else {
            bytes += 3; // a lone surrogate is written as the replacement character
        }
    }
    return bytes;
}

} // namespace

bool fitsOneMessage(const QString &text)
{
    // The bytes the client library measures and cuts.
    return text.toUtf8().size() <= kMaxMessageBytes;
}

Measure measure(const QString &text)
{
    Measure out;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype start = 0;
    // The first call goes from 0 to the end of the first character; an empty text leaves every
    // count at zero.
    while (finder.toNextBoundary() != -1) {
        const qsizetype end = finder.position();
        out.bytes += utf8Bytes(QStringView(text).mid(start, end - start));
        ++out.characters;
        // The byte sum only grows, so this counts an unbroken run from the start: of 2101 Persian
        // letters (4202 bytes), 2100 fit.
        if (out.bytes <= kMaxMessageBytes)
            ++out.fitting;
        start = end;
    }
    return out;
}

QString tooLongText(const QString &text)
{
    if (fitsOneMessage(text))
        return {};
    const Measure m = measure(text);
    const QLocale persian(QLocale::Persian, QLocale::Iran);
    // %3 serves twice, since a Latin letter is one byte; %4 is half of it, 2100.
    return QStringLiteral("متن پیام %1 نویسه است و در یک پیام جا نمی\u200cشود؛ از این متن %2 نویسه در یک پیام جا "
                          "می\u200cگیرد (یک پیام تا %3 بایت است: %3 نویسه لاتین یا %4 نویسه فارسی). متن را کوتاه "
                          "کنید تا در چند پیام جدا فرستاده نشود.")
        .arg(persian.toString(m.characters), persian.toString(m.fitting), persian.toString(kMaxMessageBytes),
             persian.toString(kMaxMessageBytes / 2));
}

} // namespace MessageLength
