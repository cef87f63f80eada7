#include "phonefilereader.h"

#include "campaignphone.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>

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

// Splits at CR LF, LF or CR.
QStringList splitLines(const QString &text, bool keepEmpty)
{
    QStringList lines;
    qsizetype start = 0;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c != QLatin1Char('\n') && c != QLatin1Char('\r'))
            continue;
        if (keepEmpty || i > start)
            lines.append(text.mid(start, i - start));
        if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    if (keepEmpty || start < size)
        lines.append(text.mid(start));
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

// A content line's property and its value, as "^\s*(?:group\.)?NAME(?:;[^:]*)?\s*:\s*(.*?)\s*$"
// matches it case-insensitively for the names FN, N and TEL: leading ASCII white space, an
// optional group of letters, digits, underscores and hyphens ending in a dot, parameters up
// to the first colon, and the value with its ASCII white space trimmed. Written out by hand
// because a large export has hundreds of thousands of lines.
Property contentLine(QStringView line, QStringView *value)
{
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
        return Property::None;
    i = nameEnd;
    if (i < size && line.at(i) == QLatin1Char(';')) {
        i = line.indexOf(QLatin1Char(':'), i);
        if (i < 0)
            return Property::None;
    } else {
        while (i < size && isAsciiSpace(line.at(i)))
            ++i;
        if (i >= size || line.at(i) != QLatin1Char(':'))
            return Property::None;
    }
    ++i;
    while (i < size && isAsciiSpace(line.at(i)))
        ++i;
    qsizetype end = size;
    while (end > i && isAsciiSpace(line.at(end - 1)))
        --end;
    *value = line.mid(i, end - i);
    return property;
}

// Calls visit with each unfolded line: a line that begins with a space or a tab continues the
// one before it, without that first character.
template <class Visit> void unfoldedLines(const QString &text, Visit visit)
{
    QStringView current;
    QString folded;
    bool haveCurrent = false;
    bool isFolded = false;
    auto flush = [&] {
        if (haveCurrent)
            visit(isFolded ? QStringView(folded) : current);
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
        if (haveCurrent && !line.isEmpty() && (line.front() == QLatin1Char(' ') || line.front() == QLatin1Char('\t'))) {
            if (!isFolded) {
                folded = current.toString();
                isFolded = true;
            }
            folded.append(line.mid(1));
            continue;
        }
        flush();
        current = line;
        haveCurrent = true;
        isFolded = false;
    }
    flush();
}

QList<PhoneImportRow> readVCard(const QString &text, qsizetype fileBytes, const QString &encoding,
                                const QString &fileName, QString *error)
{
    QList<PhoneImportRow> rows;
    QString name;
    int cards = 0, telFields = 0, valid = 0, invalid = 0;
    unfoldedLines(text, [&](QStringView line) {
        const QStringView trimmed = line.trimmed();
        if (trimmed.compare(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive) == 0) {
            ++cards;
            name.clear();
            return;
        }
        if (trimmed.compare(QLatin1String("END:VCARD"), Qt::CaseInsensitive) == 0)
            return;
        QStringView raw;
        switch (contentLine(line, &raw)) {
        case Property::None:
            return;
        case Property::FN:
            name = decodeQuotedPrintable(raw.toString()).trimmed();
            return;
        case Property::N:
            if (name.isEmpty()) {
                const QStringList parts = decodeQuotedPrintable(raw.toString()).split(QLatin1Char(';'));
                const QString family = parts.value(0).trimmed();
                const QString given = parts.value(1).trimmed();
                name = (given + QLatin1Char(' ') + family).trimmed();
            }
            return;
        case Property::TEL:
            break;
        }
        ++telFields;
        QString value = decodeQuotedPrintable(raw.toString()).trimmed();
        if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            value = value.mid(4).trimmed();
        const QString phone = CampaignPhone::normalizeCampaignPhone(value);
        if (phone.isEmpty()) {
            ++invalid;
            return;
        }
        ++valid;
        rows.append({name, phone});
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
    for (const QString &raw : splitLines(text, false)) {
        const QString line = raw.trimmed();
        if (line.isEmpty())
            continue;
        qsizetype separator = line.indexOf(QLatin1Char('\t'));
        if (separator < 0)
            separator = line.indexOf(QLatin1Char(','));
        if (separator < 0)
            separator = line.indexOf(QLatin1Char(';'));
        QString name;
        QString number = line;
        if (separator > 0) {
            name = line.left(separator).trimmed();
            number = line.mid(separator + 1).trimmed();
        }
        const QString phone = CampaignPhone::normalizeCampaignPhone(number);
        if (!phone.isEmpty())
            rows.append({name, phone});
    }
    return rows;
}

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

// Calls visit with the fields of each row, in order: quotes group and escape ("" is one
// quote), blank lines are skipped but for the last. A field without quotes is a view of the
// text, one with quotes a view of its unquoted copy; both last until visit returns. False
// when a quote is left open at the end (the rows seen so far are not a table then).
template <class Visit> bool forEachDelimitedRow(const QString &text, QChar delimiter, Visit visit)
{
    QList<QStringView> row;
    QList<QString> unquoted; // the texts of this row's quoted fields
    QString quoted;
    bool hasQuotes = false;
    qsizetype fieldStart = 0;
    bool inQuotes = false;
    const qsizetype size = text.size();
    const QStringView all(text);
    auto endField = [&](qsizetype end) {
        if (hasQuotes) {
            quoted.append(all.mid(fieldStart, end - fieldStart));
            unquoted.append(std::move(quoted));
            quoted = QString();
            row.append(unquoted.constLast());
            hasQuotes = false;
        } else {
            row.append(all.mid(fieldStart, end - fieldStart));
        }
    };
    auto endRow = [&] {
        if (!(row.size() == 1 && row.first().trimmed().isEmpty()))
            visit(std::as_const(row));
        row.clear();
        unquoted.clear();
    };
    const QChar *d = text.constData();
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = d[i];
        if (c == QLatin1Char('"')) {
            // The text before the quote is kept, the quote itself is not.
            quoted.append(all.mid(fieldStart, i - fieldStart));
            hasQuotes = true;
            if (inQuotes && i + 1 < size && d[i + 1] == QLatin1Char('"')) {
                quoted.append(c);
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
            fieldStart = i + 1;
        } else if (!inQuotes && c == delimiter) {
            endField(i);
            fieldStart = i + 1;
        } else if (!inQuotes && (c == QLatin1Char('\r') || c == QLatin1Char('\n'))) {
            endField(i);
            if (c == QLatin1Char('\r') && i + 1 < size && d[i + 1] == QLatin1Char('\n'))
                ++i;
            fieldStart = i + 1;
            endRow();
        }
    }
    if (inQuotes)
        return false;
    if (fieldStart < size || !quoted.isEmpty() || !row.isEmpty()) {
        endField(size);
        visit(std::as_const(row));
    }
    return true;
}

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
    // first cell holding a number makes its column the phone column (the rows before it hold
    // none, so they give nothing).
    QList<PhoneImportRow> rows;
    qsizetype seen = 0;
    int phoneColumn = -1;
    int nameColumn = -1;
    const bool closed = forEachDelimitedRow(text, delimiter, [&](const QList<QStringView> &row) {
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
        QString phone;
        if (phoneColumn < 0) {
            for (int i = 0; i < row.size() && phoneColumn < 0; ++i) {
                phone = CampaignPhone::normalizeCampaignPhone(row.at(i));
                if (!phone.isEmpty())
                    phoneColumn = i;
            }
            if (phoneColumn < 0)
                return;
        } else if (phoneColumn < row.size()) {
            phone = CampaignPhone::normalizeCampaignPhone(row.at(phoneColumn));
        }
        if (phone.isEmpty())
            return;
        const QString name =
            nameColumn >= 0 && nameColumn < row.size() ? row.at(nameColumn).trimmed().toString() : QString();
        rows.append({name, phone});
    });
    if (!closed || seen == 0) {
        setError(error, kBadTable);
        return {};
    }
    if (phoneColumn < 0) {
        setError(error, kNoPhoneColumn);
        return {};
    }
    return rows;
}

} // namespace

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
    const bool closed = forEachDelimitedRow(text, delimiter, [&](const QList<QStringView> &row) {
        QStringList fields;
        fields.reserve(row.size());
        for (const QStringView field : row)
            fields.append(field.toString());
        result.append(std::move(fields));
    });
    return closed ? result : QList<QStringList>();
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
