/*
 * Reduces texts to forms meant for comparing, at three strengths: dropping the non-joiner alone,
 * folding Persian and Arabic spelling for search, and reducing a text to what is visible. The
 * search fold works on UTF-8 bytes in appendSearchForm, which searchForm wraps for a QString, so
 * both give the same form. No function keeps state or changes its input text.
 */
#include "base/persiantext.h"

namespace PersianText {

QString withoutNonJoiners(const QString &text)
{
    QString result = text;
    result.remove(QChar(0x200C));
    return result;
}

bool sameTyped(const QString &a, const QString &b)
{
    // Other differences still count: an Arabic yeh does not equal a Persian one here, while a text
    // of non-joiners alone equals an empty one.
    return withoutNonJoiners(a) == withoutNonJoiners(b);
}

void appendSearchForm(const char *utf8, qsizetype size, QByteArray &out)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(utf8);
    // No replacement is longer than what it replaces, so size more bytes are enough.
    out.reserve(out.size() + size);
    for (qsizetype i = 0; i < size; ++i) {
        const unsigned char lead = bytes[i];
        // Zero stands for "no next byte" and matches no case below, so a lead byte cut off at the
        // end is copied as it is.
        const unsigned char next = i + 1 < size ? bytes[i + 1] : 0;
        if (lead == 0xD9) {
            if (next == 0x8A || next == 0x89) { // Arabic yeh, alef maksura: Persian yeh U+06CC
                out.append(char(0xDB)).append(char(0x8C));
                ++i;
                continue;
            }
            if (next == 0x83) { // Arabic kaf: Persian kaf U+06A9
                out.append(char(0xDA)).append(char(0xA9));
                ++i;
                continue;
            }
            if (next >= 0xA0 && next <= 0xA9) { // Arabic-Indic digits
                // The second byte carries the digit: D9 A3 gives '0' + 3, one byte for two.
                out.append(char('0' + (next - 0xA0)));
                ++i;
                continue;
            }
            if ((next >= 0x8B && next <= 0x9F) || next == 0xB0 || next == 0x80) { // harakat, superscript alef, tatweel
                ++i;
                continue;
            }
        } else if (lead == 0xDB && next >= 0xB0 && next <= 0xB9) { // Persian digits
            out.append(char('0' + (next - 0xB0)));
            ++i;
            continue;
        } else if (lead == 0xD8 && next >= 0x90 && next <= 0x9A) { // Quranic marks
            ++i;
            continue;
        } else if (lead == 0xE2 && next == 0x80 && i + 2 < size && bytes[i + 2] == 0x8C) { // non-joiner
            i += 2;
            continue;
        }
        // Copies a single byte; the rest of an unmatched character follows in later turns, as its
        // continuation bytes (80 to BF) never equal a lead tested above.
        out.append(char(lead));
    }
}

namespace {

// Default-ignorable characters: drawn as nothing, so a reader never sees them between the
// characters they split. The format characters (QChar::Other_Format) are most of them.
bool showsNothing(char32_t code)
{
    if (QChar::category(code) == QChar::Other_Format)
        return true;
    // Fillers, joiners and variation selectors that the category test misses because Unicode
    // classes them as letters or marks.
    return code == 0x034F || code == 0x115F || code == 0x1160 || code == 0x17B4 || code == 0x17B5 ||
           (code >= 0x180B && code <= 0x180F) || code == 0x3164 || (code >= 0xFE00 && code <= 0xFE0F) ||
           code == 0xFFA0 || (code >= 0xE0100 && code <= 0xE01EF);
}

} // namespace

QString shownForm(const QString &text)
{
    bool ascii = true;
    for (const QChar c : text) {
        if (c.unicode() >= 0x80) {
            ascii = false;
            break;
        }
    }
    // ASCII has no compatibility forms, foreign digits or invisible format characters, so the text
    // is already in its shown form.
    if (ascii)
        return text;
    // Normalizing comes first, so that the loop also sees the characters that compatibility forms
    // turn into.
    const QString compatible = text.normalized(QString::NormalizationForm_KC);
    QString out;
    out.reserve(compatible.size());
    const qsizetype size = compatible.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = compatible.at(i).unicode();
        if (unit < 0x80) {
            out.append(QChar(unit));
            continue;
        }
        char32_t code = unit;
        qsizetype length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(compatible.at(i + 1).unicode())) {
            code = QChar::surrogateToUcs4(unit, compatible.at(i + 1).unicode());
            length = 2;
        }
        // -1 marks anything but a decimal digit, which is then dropped or copied whole.
        const int digit = QChar::category(code) == QChar::Number_DecimalDigit ? QChar::digitValue(code) : -1;
        if (digit >= 0)
            out.append(QChar(char16_t(u'0' + digit)));
        else if (!showsNothing(code))
            out.append(QStringView(compatible).mid(i, length));
        // Skips the low surrogate of a pair; for a single unit this adds nothing.
        i += length - 1;
    }
    return out;
}

QString searchForm(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    QByteArray folded;
    appendSearchForm(utf8.constData(), utf8.size(), folded);
    return QString::fromUtf8(folded);
}

} // namespace PersianText
