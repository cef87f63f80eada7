/*
 * Turns the bytes of a CSV file into rows of fields, or into an error text at the first breach of
 * the format. parseFile() reads a file whole and hands it to parse(), which checks the byte-order
 * mark, the encoding and the final line feed before it walks the text once, field by field.
 * Callers look at ok first: after an error, rows still holds the records completed before it.
 */
#include "strictcsv.h"

#include <QFile>
#include <QStringDecoder>

StrictCsv StrictCsv::parse(const QByteArray &bytes)
{
    StrictCsv result;
    if (!bytes.startsWith("\xEF\xBB\xBF")) {
        result.error = QStringLiteral("no byte-order mark");
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // The conversion to QString does the decoding, so hasError() has an answer only after this
    // line.
    const QString text = decoder.decode(bytes.mid(3));
    if (decoder.hasError()) {
        result.error = QStringLiteral("invalid UTF-8");
        return result;
    }
    if (!text.isEmpty() && !text.endsWith(QLatin1Char('\n'))) {
        result.error = QStringLiteral("last record has no line feed");
        return result;
    }
    QStringList record;
    QString field;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        if (text.at(i) == QLatin1Char('"')) {
            ++i;
            bool closed = false;
            while (i < n) {
                if (text.at(i) == QLatin1Char('"')) {
                    // Inside quotes a doubled quote is one quote of the text: "a""b" gives a"b. A
                    // single one ends the field.
                    if (i + 1 < n && text.at(i + 1) == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    closed = true;
                    break;
                }
                field += text.at(i++);
            }
            if (!closed || (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\n'))) {
                result.error = QStringLiteral("bad quoted field at %1").arg(i);
                return result;
            }
        } else {
            while (i < n && text.at(i) != QLatin1Char(',') && text.at(i) != QLatin1Char('\n')) {
                if (text.at(i) == QLatin1Char('"') || text.at(i) == QLatin1Char('\r')) {
                    result.error = QStringLiteral("quote or carriage return in a plain field at %1").arg(i);
                    return result;
                }
                field += text.at(i++);
            }
        }
        record.append(field);
        field.clear();
        // The index is in range here: the text is known to end in a line feed, and both branches
        // stop at one or return an error.
        if (text.at(i) == QLatin1Char('\n')) {
            // An empty line is a record without fields.
            if (record.size() == 1 && record.first().isEmpty())
                record.clear();
            result.rows.append(record);
            record.clear();
        }
        ++i;
    }
    result.ok = true;
    return result;
}

StrictCsv StrictCsv::parseFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        StrictCsv result;
        result.error = QStringLiteral("cannot open ") + path;
        return result;
    }
    return parse(file.readAll());
}
