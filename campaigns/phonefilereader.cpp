#include "phonefilereader.h"

#include "campaignphone.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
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

QRegularExpression propertyPattern(const char *name)
{
    // \s is the ASCII class here: Qt does not turn Unicode properties on by default.
    return QRegularExpression(
        QStringLiteral("^\\s*(?:(?:item[0-9]+|[A-Za-z0-9_-]+)\\.)?%1(?:;[^:]*)?\\s*:\\s*(.*?)\\s*$")
            .arg(QLatin1String(name)),
        QRegularExpression::CaseInsensitiveOption);
}

QList<PhoneImportRow> readVCard(const QString &text, qsizetype fileBytes, const QString &encoding,
                                const QString &fileName, QString *error)
{
    QStringList lines;
    for (const QString &line : splitLines(text, true)) {
        if (!lines.isEmpty() && (line.startsWith(QLatin1Char(' ')) || line.startsWith(QLatin1Char('\t'))))
            lines.last().append(QStringView(line).mid(1));
        else
            lines.append(line);
    }
    const QRegularExpression fn = propertyPattern("FN");
    const QRegularExpression n = propertyPattern("N");
    const QRegularExpression tel = propertyPattern("TEL");
    const QString begin = QStringLiteral("BEGIN:VCARD");
    const QString end = QStringLiteral("END:VCARD");

    QList<PhoneImportRow> rows;
    QString name;
    int cards = 0, telFields = 0, valid = 0, invalid = 0;
    for (const QString &line : std::as_const(lines)) {
        const QString trimmed = line.trimmed();
        if (trimmed.compare(begin, Qt::CaseInsensitive) == 0) {
            ++cards;
            name.clear();
            continue;
        }
        if (trimmed.compare(end, Qt::CaseInsensitive) == 0)
            continue;
        // Every property this reader wants has a colon; photos and other long values are
        // skipped by the patterns, which cost little on a line without one.
        QRegularExpressionMatch match = fn.match(line);
        if (match.hasMatch()) {
            name = decodeQuotedPrintable(match.captured(1)).trimmed();
            continue;
        }
        match = n.match(line);
        if (match.hasMatch()) {
            if (name.isEmpty()) {
                const QStringList parts = decodeQuotedPrintable(match.captured(1)).split(QLatin1Char(';'));
                const QString family = parts.value(0).trimmed();
                const QString given = parts.value(1).trimmed();
                name = (given + QLatin1Char(' ') + family).trimmed();
            }
            continue;
        }
        match = tel.match(line);
        if (!match.hasMatch())
            continue;
        ++telFields;
        QString value = decodeQuotedPrintable(match.captured(1)).trimmed();
        if (value.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive))
            value = value.mid(4).trimmed();
        const QString phone = CampaignPhone::normalizeCampaignPhone(value);
        if (phone.isEmpty()) {
            ++invalid;
            continue;
        }
        ++valid;
        rows.append({name, phone});
    }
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
        QStringLiteral("phone"),         QStringLiteral("mobile"),       QStringLiteral("tel"),
        QStringLiteral("telephone"),     QStringLiteral("phonenumber"),  QStringLiteral("mobilenumber"),
        QStringLiteral("شماره"),         QStringLiteral("شمارهموبایل"),  QStringLiteral("شمارهتلفن"),
        QStringLiteral("شمارههمراه"),    QStringLiteral("موبایل"),       QStringLiteral("تلفن")};
    return names.contains(normalized);
}

bool isNameHeader(const QString &normalized)
{
    static const QSet<QString> names{QStringLiteral("name"),        QStringLiteral("fullname"),
                                     QStringLiteral("contactname"), QStringLiteral("نام"),
                                     QStringLiteral("نامکامل"),     QStringLiteral("ناممخاطب")};
    return names.contains(normalized);
}

QList<PhoneImportRow> readTable(const QString &text, QString *error)
{
    qsizetype headerEnd = 0;
    while (headerEnd < text.size() && text.at(headerEnd) != QLatin1Char('\n') && text.at(headerEnd) != QLatin1Char('\r'))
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

    const QList<QStringList> table = splitDelimitedRows(text, delimiter);
    if (table.isEmpty()) {
        setError(error, kBadTable);
        return {};
    }
    int phoneColumn = -1;
    int nameColumn = -1;
    const QStringList &first = table.first();
    for (int i = 0; i < first.size(); ++i) {
        const QString cell = normalizedHeader(first.at(i));
        if (phoneColumn < 0 && isPhoneHeader(cell))
            phoneColumn = i;
        if (nameColumn < 0 && isNameHeader(cell))
            nameColumn = i;
    }
    qsizetype firstData = 1;
    if (phoneColumn < 0) {
        firstData = 0;
        for (const QStringList &row : table) {
            for (int i = 0; i < row.size() && phoneColumn < 0; ++i) {
                if (!CampaignPhone::normalizeCampaignPhone(row.at(i)).isEmpty())
                    phoneColumn = i;
            }
            if (phoneColumn >= 0)
                break;
        }
        if (phoneColumn < 0) {
            setError(error, kNoPhoneColumn);
            return {};
        }
    }
    QList<PhoneImportRow> rows;
    for (qsizetype r = firstData; r < table.size(); ++r) {
        const QStringList &row = table.at(r);
        if (phoneColumn >= row.size())
            continue;
        const QString phone = CampaignPhone::normalizeCampaignPhone(row.at(phoneColumn));
        if (phone.isEmpty())
            continue;
        const QString name = nameColumn >= 0 && nameColumn < row.size() ? row.at(nameColumn).trimmed() : QString();
        rows.append({name, phone});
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
    QStringList row;
    QString field;
    bool inQuotes = false;
    const qsizetype size = text.size();
    auto endRow = [&] {
        row.append(field);
        field.clear();
        if (!(row.size() == 1 && row.first().trimmed().isEmpty()))
            result.append(row);
        row.clear();
    };
    for (qsizetype i = 0; i < size; ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            if (inQuotes && i + 1 < size && text.at(i + 1) == QLatin1Char('"')) {
                field.append(c);
                ++i;
            } else {
                inQuotes = !inQuotes;
            }
        } else if (!inQuotes && c == delimiter) {
            row.append(field);
            field.clear();
        } else if (!inQuotes && (c == QLatin1Char('\r') || c == QLatin1Char('\n'))) {
            if (c == QLatin1Char('\r') && i + 1 < size && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
            endRow();
        } else {
            field.append(c);
        }
    }
    if (inQuotes)
        return {};
    if (!field.isEmpty() || !row.isEmpty()) {
        row.append(field);
        result.append(row);
    }
    return result;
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
    if (suffix == QLatin1String("vcf") || suffix == QLatin1String("vcard")
        || text.contains(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive))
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
