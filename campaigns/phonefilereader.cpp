#include "phonefilereader.h"

#include "delimitedrows.h"
#include "phones/phonenumber.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <algorithm>

// The three kinds of phone file and how each yields its rows. Log lines carry the path with
// native separators under "[CampaignManager][PhoneImport][VCF]".

namespace PhoneFile {

namespace {

const QString kEmptyFile = QStringLiteral("فایل انتخاب\u200cشده خالی است یا محتوای آن قابل خواندن نیست.");
const QString kTooLarge = QStringLiteral("فایل انتخاب\u200cشده بزرگ\u200cتر از ۶۴ مگابایت است و خوانده نشد.");
const QString kBadTable = QStringLiteral("فایل مخاطبین خالی یا نامعتبر است.");
const QString kNoPhoneColumn = QStringLiteral("ستون شماره تلفن در فایل پیدا نشد.");

void setError(QString *error, const QString &text)
{
    if (error)
        *error = text;
}

// The lines of a text split at CR LF, LF or CR, empty ones kept so that each has its number.
QList<QStringView> splitLines(const QString &text)
{
    QList<QStringView> lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        lines.append(QStringView(text).mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (start < size)
        lines.append(QStringView(text).mid(start));
    return lines;
}

QString nativePath(const QString &fileName)
{
    return QDir::toNativeSeparators(fileName);
}

bool isAsciiSpace(QChar c)
{
    const char16_t u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0D);
}

bool isGroupChar(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-';
}

enum class Property { None, FN, N, TEL };

struct ContentLine
{
    Property property = Property::None;
    QStringView parameters; // from the first ";" to the colon, empty without any
    QStringView value;
};

// A content line's property, parameters and value, as "^\s*(?:group\.)?NAME(?:;params)?\s*:\s*(.*?)\s*$"
// matches it case-insensitively for the names FN, N and TEL: leading ASCII white space, an
// optional group of letters, digits, underscores and hyphens ending in a dot, parameters up
// to the first colon outside double quotes (a quoted parameter value may hold one), and the
// value with its ASCII white space trimmed. Written out by hand because a large export has
// hundreds of thousands of lines.
ContentLine contentLine(QStringView line)
{
    ContentLine out;
    qsizetype i = 0;
    const qsizetype size = line.size();
    while (i < size && isAsciiSpace(line.at(i)))
        ++i;
    qsizetype group = i;
    while (group < size && isGroupChar(line.at(group)))
        ++group;
    if (group > i && group < size && line.at(group) == QLatin1Char('.'))
        i = group + 1;
    qsizetype nameEnd = i;
    while (nameEnd < size && isGroupChar(line.at(nameEnd)))
        ++nameEnd;
    const QStringView name = line.mid(i, nameEnd - i);
    Property property = Property::None;
    if (name.compare(QLatin1String("FN"), Qt::CaseInsensitive) == 0)
        property = Property::FN;
    else if (name.compare(QLatin1String("N"), Qt::CaseInsensitive) == 0)
        property = Property::N;
    else if (name.compare(QLatin1String("TEL"), Qt::CaseInsensitive) == 0)
        property = Property::TEL;
    if (property == Property::None)
        return out;
    i = nameEnd;
    if (i < size && line.at(i) == QLatin1Char(';')) {
        const qsizetype parametersStart = i;
        bool quoted = false;
        while (i < size && (quoted || line.at(i) != QLatin1Char(':'))) {
            if (line.at(i) == QLatin1Char('"'))
                quoted = !quoted;
            ++i;
        }
        if (i >= size)
            return out;
        out.parameters = line.mid(parametersStart, i - parametersStart);
    } else {
        while (i < size && isAsciiSpace(line.at(i)))
            ++i;
        if (i >= size || line.at(i) != QLatin1Char(':'))
            return out;
    }
    ++i;
    while (i < size && isAsciiSpace(line.at(i)))
        ++i;
    qsizetype end = size;
    while (end > i && isAsciiSpace(line.at(end - 1)))
        --end;
    out.value = line.mid(i, end - i);
    out.property = property;
    return out;
}

// ENCODING=QUOTED-PRINTABLE, or the bare QUOTED-PRINTABLE of vCard 2.1.
bool declaresQuotedPrintable(QStringView parameters)
{
    return parameters.contains(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive);
}

// A quoted-printable value that ends a line with "=" goes on at the start of the next line, which
// is no fold: its first character is part of the value. Any property's value may (an address,
// a note), and its next line must not be read as a property of its own.
bool endsInSoftBreak(QStringView line)
{
    if (!line.endsWith(QLatin1Char('=')))
        return false;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        if (line.at(i) == QLatin1Char('"'))
            quoted = !quoted;
        else if (!quoted && line.at(i) == QLatin1Char(':'))
            return declaresQuotedPrintable(line.left(i));
    }
    return false;
}

// Calls visit with each unfolded line and the line of the file it begins on: a line that begins
// with a space or a tab continues the one before it, without that first character, and so does
// any line after a quoted-printable soft line break, whole.
template <class Visit> void unfoldedLines(const QString &text, Visit visit)
{
    QStringView current;
    QString folded;
    bool haveCurrent = false;
    bool isFolded = false;
    int currentLine = 0;
    int lineNumber = 0;
    auto logical = [&] { return isFolded ? QStringView(folded) : current; };
    auto continueWith = [&](QStringView more, bool dropLast) {
        if (!isFolded) {
            folded = current.toString();
            isFolded = true;
        }
        if (dropLast)
            folded.chop(1);
        folded.append(more);
    };
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i <= size; ++i) {
        if (i < size && text.at(i) != QLatin1Char('\n') && text.at(i) != QLatin1Char('\r'))
            continue;
        const QStringView line = QStringView(text).mid(start, i - start);
        if (i < size && text.at(i) == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
        ++lineNumber;
        if (haveCurrent && endsInSoftBreak(logical())) {
            continueWith(line, true);
            continue;
        }
        if (haveCurrent && !line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t'))) {
            continueWith(line.mid(1), false);
            continue;
        }
        if (haveCurrent)
            visit(logical(), currentLine);
        current = line;
        currentLine = lineNumber;
        haveCurrent = true;
        isFolded = false;
    }
    if (haveCurrent)
        visit(logical(), currentLine);
}

// The backslash escapes of a text value: \\ \, \; and \n (or \N) for a line break. Any other
// backslash stays as it is.
QString unescaped(const QString &value)
{
    if (!value.contains(QLatin1Char('\\')))
        return value;
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c != QLatin1Char('\\') || i + 1 >= value.size()) {
            out.append(c);
            continue;
        }
        const QChar next = value.at(i + 1);
        if (next == QLatin1Char('\\') || next == QLatin1Char(',') || next == QLatin1Char(';'))
            out.append(next);
        else if (next == QLatin1Char('n') || next == QLatin1Char('N'))
            out.append(QLatin1Char('\n'));
        else {
            out.append(c);
            continue;
        }
        ++i;
    }
    return out;
}

// The components of a structured value (N), split at the semicolons that are not escaped.
QList<QStringView> components(QStringView value)
{
    QList<QStringView> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        if (value.at(i) == QLatin1Char('\\')) {
            ++i;
        } else if (value.at(i) == QLatin1Char(';')) {
            parts.append(value.mid(start, i - start));
            start = i + 1;
        }
    }
    parts.append(value.mid(start));
    return parts;
}

// A name's text: quoted-printable pairs decoded (also without an ENCODING parameter, as some
// writers leave it out), then the escapes undone.
QString nameText(QStringView raw)
{
    return unescaped(decodeQuotedPrintable(raw.toString())).trimmed();
}

// The number written in a field, or, where digits were written that give no valid number, the
// row that says why; nothing where no number was written at all.
bool numberRow(QStringView written, const QString &name, int line, QList<PhoneImportRow> &rows)
{
    const Phones::Reading reading = Phones::read(written);
    if (reading.ok()) {
        rows.append({name, reading.e164, line, QString()});
        return true;
    }
    if (Phones::hasDigit(written))
        rows.append({name, QString(), line, reading.reason()});
    return false;
}

QList<PhoneImportRow> readVCard(const QString &text, qsizetype fileBytes, const QString &encoding,
                                const QString &fileName, QString *error)
{
    QList<PhoneImportRow> rows;
    QString name;
    int cards = 0, telFields = 0, valid = 0, invalid = 0;
    unfoldedLines(text, [&](QStringView line, int lineNumber) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            ++cards;
            name.clear();
            return;
        }
        if (trimmed.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0)
            return;
        const ContentLine content = contentLine(line);
        switch (content.property) {
        case Property::None:
            return;
        case Property::FN:
            name = nameText(content.value);
            return;
        case Property::N:
            if (name.isEmpty()) {
                const QList<QStringView> parts = components(content.value);
                const QString family = parts.isEmpty() ? QString() : nameText(parts.at(0));
                const QString given = parts.size() > 1 ? nameText(parts.at(1)) : QString();
                name = (given + QLatin1Char(' ') + family).trimmed();
            }
            return;
        case Property::TEL:
            break;
        }
        ++telFields;
        // A number is quoted-printable only where its parameters say so: "=10" of a tel: URI's
        // ";ext=102" is no encoded byte.
        const QString value = declaresQuotedPrintable(content.parameters)
                                  ? decodeQuotedPrintable(content.value.toString()).trimmed()
                                  : content.value.toString();
        if (numberRow(value, name, lineNumber, rows))
            ++valid;
        else
            ++invalid;
    });
    qInfo().noquote() << QStringLiteral("[CampaignManager][PhoneImport][VCF] file=%1 fileBytes=%2 decodedChars=%3 "
                                        "encoding=%4 vcards=%5 telFields=%6 valid=%7 invalid=%8 rows=%9")
                             .arg(nativePath(fileName))
                             .arg(fileBytes)
                             .arg(text.size())
                             .arg(encoding)
                             .arg(cards)
                             .arg(telFields)
                             .arg(valid)
                             .arg(invalid)
                             .arg(rows.size());
    if (rows.isEmpty()) {
        if (telFields > 0)
            setError(error, QStringLiteral("فایل VCF خوانده شد؛ %1 فیلد TEL پیدا شد اما هیچ شماره قابل\u200cقبولی "
                                           "استخراج نشد. شماره\u200cها/فرمت VCF بررسی شود.")
                                .arg(telFields));
        else if (cards > 0)
            setError(error, QStringLiteral("%1 کارت vCard پیدا شد، اما هیچ فیلد TEL وجود ندارد.").arg(cards));
        else
            setError(error, QStringLiteral("فایل انتخاب\u200cشده دارای %1 بایت است، اما هیچ BEGIN:VCARD یا فیلد TEL "
                                           "پس از رمزگشایی (%2) پیدا نشد. احتمالاً فایل با کدگذاری نامتعارف ذخیره "
                                           "شده یا محتوای فایل با پسوند VCF مطابقت ندارد.")
                                .arg(fileBytes)
                                .arg(encoding));
    }
    return rows;
}

QList<PhoneImportRow> readPlainList(const QString &text)
{
    QList<PhoneImportRow> rows;
    int lineNumber = 0;
    for (const QStringView raw : splitLines(text)) {
        ++lineNumber;
        const QStringView line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype separator = line.indexOf(QLatin1Char('\t'));
        if (separator < 0)
            separator = line.indexOf(QLatin1Char(','));
        if (separator < 0)
            separator = line.indexOf(QLatin1Char(';'));
        QString name;
        QStringView number = line;
        if (separator > 0) {
            name = line.left(separator).trimmed().toString();
            number = line.mid(separator + 1).trimmed();
        }
        numberRow(number, name, lineNumber, rows);
    }
    return rows;
}

// A row of a table read before its phone column was known: the cells that hold digits.
struct EarlyRow
{
    int line = 0;
    QString name;
    QList<std::pair<int, QString>> numbers;
};

QList<PhoneImportRow> readTable(const QString &text, QString *error)
{
    qsizetype headerEnd = 0;
    while (headerEnd < text.size() && text.at(headerEnd) != QLatin1Char('\n') &&
           text.at(headerEnd) != QLatin1Char('\r'))
        ++headerEnd;
    const QStringView header = QStringView(text).left(headerEnd);
    const qsizetype commas = header.count(QLatin1Char(','));
    const qsizetype semicolons = header.count(QLatin1Char(';'));
    const qsizetype tabs = header.count(QLatin1Char('\t'));
    QChar delimiter = QLatin1Char(',');
    if (tabs > commas && tabs >= semicolons)
        delimiter = QLatin1Char('\t');
    else if (semicolons > commas)
        delimiter = QLatin1Char(';');

    // One pass over the rows: the first names the columns; without a phone column there, the
    // first cell holding a valid number makes its column the phone column. A postal code, a
    // street number or a date is no valid number, so its column is never taken for one; the rows
    // before hold no valid number in any cell, and only their digits in that column are kept
    // until then, to be reported as refused.
    QList<PhoneImportRow> rows;
    QList<EarlyRow> early;
    qsizetype seen = 0;
    int phoneColumn = -1;
    int nameColumn = -1;
    auto nameOf = [&nameColumn](const QList<QStringView> &row) {
        return nameColumn >= 0 && nameColumn < row.size() ? row.at(nameColumn).trimmed().toString() : QString();
    };
    const DelimitedRows::Outcome outcome = DelimitedRows::forEach(
        text, delimiter,
        [&](const QList<QStringView> &row, int line) {
            if (seen++ == 0) {
                for (int i = 0; i < row.size(); ++i) {
                    const QString cell = normalizedHeader(row.at(i).toString());
                    if (phoneColumn < 0 && isPhoneHeader(cell))
                        phoneColumn = i;
                    if (nameColumn < 0 && isNameHeader(cell))
                        nameColumn = i;
                }
                if (phoneColumn >= 0)
                    return;
            }
            if (phoneColumn < 0) {
                EarlyRow waiting{line, nameOf(row), {}};
                for (int i = 0; i < row.size() && phoneColumn < 0; ++i) {
                    const Phones::Reading reading = Phones::read(row.at(i));
                    if (reading.ok()) {
                        phoneColumn = i;
                        for (const EarlyRow &before : std::as_const(early)) {
                            for (const auto &[column, cell] : before.numbers) {
                                if (column == phoneColumn)
                                    numberRow(cell, before.name, before.line, rows);
                            }
                        }
                        early.clear();
                    } else if (Phones::hasDigit(row.at(i))) {
                        waiting.numbers.append({i, row.at(i).toString()});
                    }
                }
                if (phoneColumn < 0) {
                    if (!waiting.numbers.isEmpty())
                        early.append(std::move(waiting));
                    return;
                }
            }
            if (phoneColumn < row.size())
                numberRow(row.at(phoneColumn), nameOf(row), line, rows);
        },
        [&](int firstLine, int) {
            rows.append({QString(), QString(), firstLine, DelimitedRows::strayQuoteReason()});
        });
    if (!outcome.complete) {
        setError(error, kBadTable + QLatin1Char(' ') + DelimitedRows::openQuoteSentence(outcome.openLine));
        return {};
    }
    if (seen == 0) {
        setError(error, kBadTable);
        return {};
    }
    if (phoneColumn < 0) {
        setError(error, kNoPhoneColumn);
        return {};
    }
    // The rows held back until the phone column was known may follow a line reported before.
    const auto byLine = [](const PhoneImportRow &a, const PhoneImportRow &b) { return a.line < b.line; };
    if (!std::is_sorted(rows.cbegin(), rows.cend(), byLine))
        std::stable_sort(rows.begin(), rows.end(), byLine);
    return rows;
}

} // namespace

bool isPhoneHeader(const QString &normalized)
{
    static const QSet<QString> names{
        QStringLiteral("phone"),      QStringLiteral("mobile"),      QStringLiteral("tel"),
        QStringLiteral("telephone"),  QStringLiteral("phonenumber"), QStringLiteral("mobilenumber"),
        QStringLiteral("شماره"),      QStringLiteral("شمارهموبایل"), QStringLiteral("شمارهتلفن"),
        QStringLiteral("شمارههمراه"), QStringLiteral("موبایل"),      QStringLiteral("تلفن")};
    return names.contains(normalized);
}

bool isNameHeader(const QString &normalized)
{
    static const QSet<QString> names{QStringLiteral("name"), QStringLiteral("fullname"), QStringLiteral("contactname"),
                                     QStringLiteral("نام"),  QStringLiteral("نامکامل"),  QStringLiteral("ناممخاطب")};
    return names.contains(normalized);
}

QString normalizedHeader(const QString &cell)
{
    QString out;
    const QString lower = cell.trimmed().toLower();
    out.reserve(lower.size());
    for (const QChar c : lower) {
        const char16_t u = c.unicode();
        // ASCII white space, underscore, hyphen, and the joiner a Persian spelling puts
        // between the words of a name.
        if (u == ' ' || (u >= 0x09 && u <= 0x0D) || u == '_' || u == '-' || u == 0x200C)
            continue;
        if (u == 0x064A || u == 0x0649)
            out.append(QChar(0x06CC));
        else if (u == 0x0643)
            out.append(QChar(0x06A9));
        else
            out.append(c);
    }
    return out;
}

QList<QStringList> splitDelimitedRows(const QString &text, QChar delimiter)
{
    QList<QStringList> result;
    const DelimitedRows::Outcome outcome = DelimitedRows::forEach(
        text, delimiter,
        [&](const QList<QStringView> &row, int) {
            QStringList fields;
            fields.reserve(row.size());
            for (const QStringView field : row)
                fields.append(field.toString());
            result.append(std::move(fields));
        },
        [](int, int) {});
    return outcome.complete ? result : QList<QStringList>();
}

QList<DelimitedRows::RejectedLine> rejectedLines(const QList<PhoneImportRow> &rows)
{
    QList<DelimitedRows::RejectedLine> lines;
    for (const PhoneImportRow &row : rows) {
        if (!row.refusal.isEmpty())
            lines.append({row.line, row.refusal});
    }
    return lines;
}

QList<PhoneImportRow> readPhoneData(const QByteArray &bytes, const QString &fileName, QString *error)
{
    QString encoding;
    QString text = detectTextEncoding(bytes, &encoding);
    if (text.startsWith(QChar(0xFEFF)))
        text.remove(0, 1);
    if (bytes.isEmpty()) {
        setError(error, kEmptyFile);
        qWarning().noquote() << QStringLiteral("[CampaignManager][PhoneImport][VCF] file=%1 fileBytes=0 decodedChars=0 "
                                               "encoding=%2 status=empty")
                                    .arg(nativePath(fileName), encoding);
        return {};
    }
    const QString suffix = QFileInfo(fileName).suffix().toLower();
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard") ||
        text.contains(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive))
        return readVCard(text, bytes.size(), encoding, fileName, error);
    if (suffix == QLatin1String("txt"))
        return readPlainList(text);
    return readTable(text, error);
}

QList<PhoneImportRow> readPhoneFile(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, file.errorString());
        return {};
    }
    // The size is judged before the bytes are taken in, and the read stops one byte past the
    // limit, so a file that grows meanwhile (or a device without a size) is refused too.
    if (file.size() > kMaxFileBytes) {
        setError(error, kTooLarge);
        return {};
    }
    QByteArray bytes;
    if (!file.isSequential())
        bytes.reserve(file.size());
    for (;;) {
        const QByteArray chunk = file.read(1024 * 1024);
        if (chunk.isEmpty())
            break;
        bytes.append(chunk);
        if (bytes.size() > kMaxFileBytes) {
            setError(error, kTooLarge);
            return {};
        }
    }
    if (file.error() != QFileDevice::NoError) {
        setError(error, file.errorString());
        return {};
    }
    return readPhoneData(bytes, path, error);
}

} // namespace PhoneFile
