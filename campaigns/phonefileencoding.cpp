#include "phonefilereader.h"

#include <QStringDecoder>
#include <algorithm>
#include <uchardet/uchardet.h>

// The text encodings of the phone files: byte-order marks, the zero-byte pattern of UTF-16
// and UTF-32 without a mark, UTF-8, and a detector for the legacy code pages of files whose
// bytes are no UTF-8 (a table saved by an older spreadsheet in Windows-1256).

namespace PhoneFile {

namespace {

// The detector reads no more than this much; a code page shows itself long before.
constexpr qsizetype kDetectorBytes = 256 * 1024;

bool startsWith(const QByteArray &bytes, std::initializer_list<unsigned char> mark)
{
    if (bytes.size() < qsizetype(mark.size()))
        return false;
    return std::equal(mark.begin(), mark.end(), bytes.cbegin(),
                      [](unsigned char a, char b) { return a == static_cast<unsigned char>(b); });
}

// The code page a detector names for bytes that are no UTF-8, when Qt can decode it; empty
// when it names none, or a Unicode form (those are judged by the marks and zero bytes alone).
QByteArray legacyCodePage(const QByteArray &bytes)
{
    uchardet_t detector = uchardet_new();
    if (!detector)
        return {};
    QByteArray name;
    if (uchardet_handle_data(detector, bytes.constData(), size_t(std::min(bytes.size(), kDetectorBytes))) == 0) {
        uchardet_data_end(detector);
        name = QByteArray(uchardet_get_charset(detector)).toUpper();
    }
    uchardet_delete(detector);
    if (name.isEmpty() || name.startsWith("UTF") || name.startsWith("UCS") || name == "ASCII")
        return {};
    return name;
}

// Whether bytes that are not all UTF-8 still read mostly as UTF-8 with a few broken bytes (a
// damaged UTF-8 file keeps its text, with U+FFFD where it is broken): more well-formed
// multi-byte sequences than malformed ones.
bool mostlyUtf8(const QByteArray &bytes)
{
    qsizetype wellFormed = 0, malformed = 0;
    const auto *p = reinterpret_cast<const unsigned char *>(bytes.constData());
    const qsizetype size = bytes.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        const int length = (b >= 0xC2 && b <= 0xDF)   ? 2
                           : (b >= 0xE0 && b <= 0xEF) ? 3
                           : (b >= 0xF0 && b <= 0xF4) ? 4
                                                      : 0;
        bool ok = length > 0 && i + length <= size;
        for (int k = 1; ok && k < length; ++k)
            ok = (p[i + k] & 0xC0) == 0x80;
        if (ok) {
            ++wellFormed;
            i += length;
        } else {
            ++malformed;
            ++i;
        }
    }
    return wellFormed > malformed;
}

QString decodeUtf8OrLegacy(const QByteArray &bytes)
{
    QStringDecoder utf8(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
    QString text = utf8.decode(bytes);
    if (utf8.hasError() && !mostlyUtf8(bytes)) {
        const QByteArray codePage = legacyCodePage(bytes);
        if (!codePage.isEmpty()) {
            QStringDecoder legacy(codePage.constData(), QStringConverter::Flag::Stateless);
            if (legacy.isValid()) {
                QString decoded = legacy.decode(bytes);
                if (!legacy.hasError())
                    text = std::move(decoded);
            }
        }
    }
    text.remove(QChar(0));
    return text;
}

} // namespace

QString decodeUtf16(const QByteArray &bytes, qsizetype skip, bool littleEndian)
{
    const qsizetype start = std::clamp<qsizetype>(skip, 0, bytes.size());
    const qsizetype units = (bytes.size() - start) / 2;
    QString text(units, Qt::Uninitialized);
    QChar *out = text.data();
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData() + start);
    for (qsizetype i = 0; i < units; ++i, in += 2)
        out[i] = QChar(char16_t(littleEndian ? in[0] | (in[1] << 8) : (in[0] << 8) | in[1]));
    return text;
}

QString decodeUtf32(const QByteArray &bytes, qsizetype skip, bool littleEndian)
{
    const qsizetype start = std::clamp<qsizetype>(skip, 0, bytes.size());
    const qsizetype groups = (bytes.size() - start) / 4;
    QString text;
    text.reserve(groups);
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.constData() + start);
    for (qsizetype i = 0; i < groups; ++i, in += 4) {
        const quint32 v = littleEndian
                              ? quint32(in[0]) | quint32(in[1]) << 8 | quint32(in[2]) << 16 | quint32(in[3]) << 24
                              : quint32(in[0]) << 24 | quint32(in[1]) << 16 | quint32(in[2]) << 8 | quint32(in[3]);
        if (v <= 0xFFFF && (v < 0xD800 || v > 0xDFFF)) {
            text.append(QChar(char16_t(v)));
        } else if (v >= 0x10000 && v <= 0x10FFFF) {
            text.append(QChar(char16_t(0xD800 + ((v - 0x10000) >> 10))));
            text.append(QChar(char16_t(0xDC00 + (v & 0x3FF))));
        } else {
            text.append(QChar::ReplacementCharacter);
        }
    }
    return text;
}

QString detectTextEncoding(const QByteArray &bytes, QString *label)
{
    auto chosen = [label](const char *name, QString text) {
        if (label)
            *label = QString::fromLatin1(name);
        return text;
    };
    if (startsWith(bytes, {0x00, 0x00, 0xFE, 0xFF}))
        return chosen("UTF-32BE BOM", decodeUtf32(bytes, 4, false));
    if (startsWith(bytes, {0xFF, 0xFE, 0x00, 0x00}))
        return chosen("UTF-32LE BOM", decodeUtf32(bytes, 4, true));
    if (startsWith(bytes, {0xEF, 0xBB, 0xBF}))
        return chosen("UTF-8 BOM", QString::fromUtf8(bytes.constData() + 3, bytes.size() - 3));
    if (startsWith(bytes, {0xFF, 0xFE}))
        return chosen("UTF-16LE BOM", decodeUtf16(bytes, 2, true));
    if (startsWith(bytes, {0xFE, 0xFF}))
        return chosen("UTF-16BE BOM", decodeUtf16(bytes, 2, false));

    const qsizetype n = std::min<qsizetype>(bytes.size(), 512);
    if (n >= 16) {
        qsizetype zeros[4] = {0, 0, 0, 0};
        for (qsizetype i = 0; i < n; ++i) {
            if (bytes.at(i) == 0)
                ++zeros[i % 4];
        }
        const double q = double(n / 4);
        const double r0 = zeros[0] / q, r1 = zeros[1] / q, r2 = zeros[2] / q, r3 = zeros[3] / q;
        if (r0 < 0.15 && r1 > 0.65 && r2 > 0.65 && r3 > 0.65)
            return chosen("UTF-32LE (no BOM)", decodeUtf32(bytes, 0, true));
        if (r0 > 0.65 && r1 > 0.65 && r2 > 0.65 && r3 < 0.15)
            return chosen("UTF-32BE (no BOM)", decodeUtf32(bytes, 0, false));

        const double even = double(zeros[0] + zeros[2]) / double((n + 1) / 2);
        const double odd = double(zeros[1] + zeros[3]) / double(n / 2);
        if (odd > 0.35 && even < 0.1)
            return chosen("UTF-16LE (no BOM)", decodeUtf16(bytes, 0, true));
        if (even > 0.35 && odd < 0.1)
            return chosen("UTF-16BE (no BOM)", decodeUtf16(bytes, 0, false));
    }
    return chosen("UTF-8 (no BOM/auto)", decodeUtf8OrLegacy(bytes));
}

QString decodeQuotedPrintable(const QString &value)
{
    if (!value.contains(QLatin1Char('=')))
        return value;
    auto hex = [](QChar c) {
        const char16_t u = c.unicode();
        if (u >= '0' && u <= '9')
            return int(u - '0');
        if (u >= 'A' && u <= 'F')
            return int(u - 'A' + 10);
        if (u >= 'a' && u <= 'f')
            return int(u - 'a' + 10);
        return -1;
    };
    QByteArray bytes;
    bytes.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('=') && i + 2 < value.size() && hex(value.at(i + 1)) >= 0 && hex(value.at(i + 2)) >= 0) {
            bytes.append(char(hex(value.at(i + 1)) << 4 | hex(value.at(i + 2))));
            i += 2;
        } else if (c.unicode() < 0x80) {
            bytes.append(char(c.unicode()));
        } else {
            // A surrogate pair is taken together so that its UTF-8 form is whole.
            qsizetype length = 1;
            if (c.isHighSurrogate() && i + 1 < value.size() && value.at(i + 1).isLowSurrogate())
                length = 2;
            bytes.append(QStringView(value).mid(i, length).toUtf8());
            i += length - 1;
        }
    }
    const QString decoded = QString::fromUtf8(bytes);
    return decoded.isEmpty() ? value : decoded;
}

} // namespace PhoneFile
