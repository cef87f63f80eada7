#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Reads the program's CSV files strictly: a UTF-8 byte-order mark, then records of which every
// one (the last included) ends in one line feed; fields are plain or enclosed in double quotes
// with inner quotes doubled. Anything else (a stray quote, text after a closing quote, a
// carriage return outside quotes, a missing final line feed, invalid UTF-8) is an error.
struct StrictCsv
{
    bool ok = false;
    QString error;
    QList<QStringList> rows;

    static StrictCsv parse(const QByteArray &bytes);
    static StrictCsv parseFile(const QString &path);
};
