#include "phonenumber.h"

#include "phonelibrary.h"

#include <QRegularExpression>
#include <QVarLengthArray>
#include <atomic>
#include <optional>

namespace Phones {

namespace {

using Digits = QVarLengthArray<char16_t, 32>;

// Calls visit(code point, position, length in units) for each code point until it answers false.
template <class Visit> void eachCodePoint(QStringView text, Visit visit)
{
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const char16_t unit = text[i].unicode();
        char32_t code = unit;
        qsizetype length = 1;
        if (QChar::isHighSurrogate(unit) && i + 1 < size && QChar::isLowSurrogate(text[i + 1].unicode())) {
            code = QChar::surrogateToUcs4(unit, text[i + 1].unicode());
            length = 2;
        }
        if (!visit(code, i, length))
            return;
        i += length - 1;
    }
}

// A decimal digit of any script (ASCII, Persian, Arabic-Indic, full-width, ...), or -1.
// Superscripts and circled digits have a digit value too, but no one writes a number with them.
int decimalValue(char32_t code)
{
    if (code < 0x80)
        return code >= u'0' && code <= u'9' ? int(code - u'0') : -1;
    return QChar::category(code) == QChar::Number_DecimalDigit ? QChar::digitValue(code) : -1;
}

// White space of any width (no-break, thin, ...) and the invisible format characters: the
// direction marks and isolates (U+200E, U+200F, U+061C, U+202A…U+202E, U+2066…U+2069), the
// joiners and the byte-order mark.
bool isSpaceOrMark(char32_t code)
{
    if (code < 0x80)
        return code == u' ' || (code >= 0x09 && code <= 0x0D);
    switch (QChar::category(code)) {
    case QChar::Separator_Space:
    case QChar::Separator_Line:
    case QChar::Separator_Paragraph:
    case QChar::Other_Format:
        return true;
    default:
        return code == 0x85;
    }
}

// What people put between the groups of a number: besides white space and marks, every dash
// (the en dash of a word processor, the full-width one of an input method, the minus sign),
// dots, slashes and brackets, also in their full-width forms.
bool isSeparator(char32_t code)
{
    switch (code) {
    case u'-':
    case u'.':
    case u'/':
    case u'(':
    case u')':
    case u'[':
    case u']':
    case 0x2212: // minus sign
    case 0x2024: // one dot leader
    case 0x2044: // fraction slash
    case 0xFF08:
    case 0xFF09:
    case 0xFF0E:
    case 0xFF0F:
    case 0xFF3B:
    case 0xFF3D:
        return true;
    default:
        break;
    }
    return isSpaceOrMark(code) || (code >= 0x80 && QChar::category(code) == QChar::Punctuation_Dash);
}

bool isPlus(char32_t code)
{
    return code == u'+' || code == 0xFF0B;
}

// The number's own characters: a leading "+" and the digits. foreign is set at the first
// character that is neither these nor a separator.
struct Cleaned
{
    bool plus = false;
    bool foreign = false;
    Digits digits;
};

Cleaned cleaned(QStringView text)
{
    Cleaned out;
    eachCodePoint(text, [&out](char32_t code, qsizetype, qsizetype) {
        const int digit = decimalValue(code);
        if (digit >= 0) {
            out.digits.append(char16_t(u'0' + digit));
        } else if (isPlus(code) && !out.plus && out.digits.isEmpty()) {
            out.plus = true;
        } else if (!isSeparator(code)) {
            out.foreign = true;
            return false;
        }
        return true;
    });
    return out;
}

// The text without its invisible format characters, so that the label and the extension are
// found between them; a view of the text itself when it has none.
QStringView withoutMarks(QStringView text, QString *storage)
{
    bool any = false;
    eachCodePoint(text, [&any](char32_t code, qsizetype, qsizetype) {
        any = code >= 0x80 && QChar::category(code) == QChar::Other_Format;
        return !any;
    });
    if (!any)
        return text;
    storage->reserve(text.size());
    eachCodePoint(text, [storage, text](char32_t code, qsizetype at, qsizetype length) {
        if (code < 0x80 || QChar::category(code) != QChar::Other_Format)
            storage->append(text.mid(at, length));
        return true;
    });
    return *storage;
}

// A leading label ends at a colon and holds letters, spaces and punctuation of a label only:
// "موبایل:", "Mobile (work):", "Tel.:". Sets *uri when the label is the scheme of a "tel:" URI.
QStringView withoutLabel(QStringView text, bool *uri)
{
    *uri = false;
    qsizetype colon = -1;
    for (qsizetype i = 0; i < text.size() && colon < 0; ++i) {
        const QChar c = text[i];
        if (c == u':' || c == QChar(0xFF1A))
            colon = i;
        else if (c.isDigit() || c == u'+')
            return text;
    }
    if (colon < 0)
        return text;
    const QStringView label = text.left(colon);
    bool letter = false;
    QString scheme;
    bool plain = true;
    eachCodePoint(label, [&](char32_t code, qsizetype, qsizetype) {
        if (QChar::isLetter(code)) {
            letter = true;
            if (code < 0x80)
                scheme.append(QChar(char16_t(code)).toLower());
            return true;
        }
        const auto category = QChar::category(code);
        if (category == QChar::Mark_NonSpacing || category == QChar::Mark_SpacingCombining || isSeparator(code) ||
            code == u'_')
            return true;
        plain = false;
        return false;
    });
    if (!plain || !letter)
        return text;
    *uri = scheme == QLatin1String("tel");
    return text.mid(colon + 1);
}

// The digits of a parameter's value ("102" of ";ext=102"), ASCII.
QString digitsOf(QStringView value)
{
    const Cleaned c = cleaned(value);
    return c.foreign ? QString() : QString(reinterpret_cast<const QChar *>(c.digits.constData()), c.digits.size());
}

// A written extension after the number: "x12", "ext. 12", "extension 12", "#12", "داخلی ۱۲".
// Compiled once, before any thread matches it, so that matching only reads it.
const QRegularExpression &extensionPattern()
{
    static const QRegularExpression pattern = [] {
        QRegularExpression compiled(
            QStringLiteral("^(.*?\\d.*?)[\\s,;]*(?:extension|ext\\.?|x|#|\u062F\u0627\u062E\u0644\u06CC)[\\s:.]*"
                           "(\\d{1,10})[\\s#]*$"),
            QRegularExpression::CaseInsensitiveOption | QRegularExpression::UseUnicodePropertiesOption |
                QRegularExpression::DotMatchesEverythingOption);
        compiled.optimize();
        return compiled;
    }();
    return pattern;
}

struct Written
{
    Cleaned number;
    QString extension;
};

// A "tel:" URI's number: its parameters after ";" are no digits of it. "ext" is the extension;
// a local number is completed by a global "phone-context" ("tel:863-1234;phone-context=+1-914-555").
Written fromUri(QStringView rest)
{
    Written out;
    const qsizetype semicolon = rest.indexOf(u';');
    out.number = cleaned(semicolon < 0 ? rest : rest.left(semicolon));
    if (semicolon < 0)
        return out;
    QStringView context;
    for (const QStringView parameter : rest.mid(semicolon + 1).split(u';')) {
        const qsizetype equals = parameter.indexOf(u'=');
        const QStringView name = (equals < 0 ? parameter : parameter.left(equals)).trimmed();
        const QStringView value = equals < 0 ? QStringView() : parameter.mid(equals + 1).trimmed();
        if (name.compare(QLatin1String("ext"), Qt::CaseInsensitive) == 0)
            out.extension = digitsOf(value);
        else if (name.compare(QLatin1String("phone-context"), Qt::CaseInsensitive) == 0)
            context = value;
    }
    if (!out.number.plus && !out.number.foreign && context.startsWith(u'+')) {
        Cleaned global = cleaned(context);
        if (!global.foreign) {
            global.digits.append(out.number.digits.constData(), out.number.digits.size());
            out.number = global;
        }
    }
    return out;
}

// Each reading is a new Written: Qt 6.4's QVarLengthArray forgets the heap buffer of the array
// a moved one is assigned to, so a number of more than 32 digits read again over the first
// reading would lose that buffer.
Written fromText(QStringView text)
{
    Cleaned whole = cleaned(text);
    if (!whole.foreign)
        return {std::move(whole), QString()};
    const QRegularExpressionMatch match = extensionPattern().match(text);
    if (!match.hasMatch())
        return {std::move(whole), QString()};
    return {cleaned(match.capturedView(1)), digitsOf(match.capturedView(2))};
}

// The validity of Iranian mobile numbers by their first six national digits, 0 while unknown.
// The numbering plan tells mobile ranges apart by no more than those six digits, so the
// library's answer for one number holds for every number of its prefix (tst_phonenumbers
// checks this for every prefix against the library).
std::atomic<signed char> g_mobileValidity[100000];

bool validIranianMobile(QStringView national)
{
    int prefix = 0;
    for (qsizetype i = 0; i < 6; ++i)
        prefix = prefix * 10 + (national[i].unicode() - u'0');
    std::atomic<signed char> &known = g_mobileValidity[prefix - 900000];
    signed char validity = known.load(std::memory_order_relaxed);
    if (validity == 0) {
        quint64 value = 0;
        for (const QChar c : national)
            value = value * 10 + quint64(c.unicode() - u'0');
        validity = PhoneLibrary::isValid(98, value) ? 1 : -1;
        known.store(validity, std::memory_order_relaxed);
    }
    return validity > 0;
}

// The Iranian mobile numbers that nearly every imported file holds, read without the library's
// parser, which costs a hundred times more: each shape below is one the parser reads as the same
// ten national digits (09…, 9…, 98 9…, 98 09…, 00 98 9…, 00 98 09…, +98 9…, +98 09…). Nothing
// when the shape is another or the number is invalid: the parser then gives the reason.
std::optional<QString> iranianMobile(const Cleaned &number)
{
    const QStringView digits(number.digits.constData(), number.digits.size());
    qsizetype skip = -1;
    if (!number.plus) {
        if (digits.size() == 10 && digits.startsWith(u'9'))
            skip = 0;
        else if (digits.size() == 11 && digits.startsWith(u"09"))
            skip = 1;
        else if (digits.size() == 12 && digits.startsWith(u"989"))
            skip = 2;
        else if (digits.size() == 13 && digits.startsWith(u"9809"))
            skip = 3;
        else if (digits.size() == 14 && digits.startsWith(u"00989"))
            skip = 4;
        else if (digits.size() == 15 && digits.startsWith(u"009809"))
            skip = 5;
    } else if (digits.size() == 12 && digits.startsWith(u"989")) {
        skip = 2;
    } else if (digits.size() == 13 && digits.startsWith(u"9809")) {
        skip = 3;
    }
    if (skip < 0)
        return std::nullopt;
    const QStringView national = digits.sliced(skip);
    if (!validIranianMobile(national))
        return std::nullopt;
    QString e164;
    e164.reserve(13);
    e164.append(QLatin1String("+98"));
    e164.append(national);
    return e164;
}

Refusal refusalOf(PhoneLibrary::Verdict verdict)
{
    switch (verdict) {
    case PhoneLibrary::Verdict::Valid:
        return Refusal::None;
    // Only digits reach the parser: what it takes for no number is too short to be one ("0").
    case PhoneLibrary::Verdict::NotANumber:
        return Refusal::TooShort;
    case PhoneLibrary::Verdict::UnknownCountry:
        return Refusal::UnknownCountry;
    case PhoneLibrary::Verdict::TooShort:
        return Refusal::TooShort;
    case PhoneLibrary::Verdict::TooLong:
        return Refusal::TooLong;
    case PhoneLibrary::Verdict::ImpossibleLength:
        return Refusal::ImpossibleLength;
    case PhoneLibrary::Verdict::LocalOnly:
        return Refusal::LocalOnly;
    case PhoneLibrary::Verdict::NoSuchNumber:
        return Refusal::NoSuchNumber;
    }
    return Refusal::NotANumber;
}

} // namespace

QString refusalText(Refusal refusal)
{
    switch (refusal) {
    case Refusal::None:
        return {};
    case Refusal::Blank:
        return QStringLiteral("شماره‌ای نوشته نشده است.");
    case Refusal::NotANumber:
        return QStringLiteral("نویسه‌ای جز رقم و جداکننده در شماره هست.");
    case Refusal::NoCountryCode:
        return QStringLiteral("کد کشور در شماره نیست؛ شماره را با + و کد کشور بنویسید.");
    case Refusal::UnknownCountry:
        return QStringLiteral("کد کشور شماره شناخته نیست.");
    case Refusal::TooShort:
        return QStringLiteral("شماره از شماره‌های کشورش کوتاه‌تر است.");
    case Refusal::TooLong:
        return QStringLiteral("شماره از شماره‌های کشورش بلندتر است.");
    case Refusal::ImpossibleLength:
        return QStringLiteral("شماره‌ای با این تعداد رقم در کشورش نیست.");
    case Refusal::LocalOnly:
        return QStringLiteral("پیش‌شماره شهر در شماره نیست.");
    case Refusal::NoSuchNumber:
        return QStringLiteral("چنین شماره‌ای در طرح شماره‌گذاری کشورش نیست.");
    }
    return {};
}

QString Reading::reason() const
{
    return refusalText(refusal);
}

bool hasDigit(QStringView text)
{
    bool found = false;
    eachCodePoint(text, [&found](char32_t code, qsizetype, qsizetype) {
        found = decimalValue(code) >= 0;
        return !found;
    });
    return found;
}

Reading read(QStringView written, Form form)
{
    QString storage;
    const QStringView text = withoutMarks(written, &storage);
    bool uri = false;
    const QStringView rest = withoutLabel(text, &uri);
    Written parts = uri ? fromUri(rest) : fromText(rest);
    Cleaned &number = parts.number;

    Reading reading;
    reading.extension = parts.extension;
    if (number.foreign || (number.digits.isEmpty() && number.plus)) {
        reading.refusal = Refusal::NotANumber;
        return reading;
    }
    if (number.digits.isEmpty())
        return reading;
    if (form == Form::International && !number.plus) {
        const QStringView digits(number.digits.constData(), number.digits.size());
        if (!digits.startsWith(u"00")) {
            reading.refusal = Refusal::NoCountryCode;
            return reading;
        }
        number.digits.remove(0, 2);
        number.plus = true;
    }
    if (std::optional<QString> mobile = iranianMobile(number)) {
        reading.e164 = std::move(*mobile);
        reading.refusal = Refusal::None;
        return reading;
    }
    std::string ascii;
    ascii.reserve(std::size_t(number.digits.size()) + 1);
    if (number.plus)
        ascii.push_back('+');
    for (const char16_t digit : number.digits)
        ascii.push_back(char(digit));
    const PhoneLibrary::Parsed parsed = PhoneLibrary::parse(ascii, form == Form::National ? "IR" : "ZZ");
    reading.refusal = refusalOf(parsed.verdict);
    if (reading.ok())
        reading.e164 = QString::fromStdString(parsed.e164);
    return reading;
}

QString e164(QStringView written)
{
    return read(written).e164;
}

} // namespace Phones
