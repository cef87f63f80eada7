#pragma once

#include <QJsonArray>
#include <QString>

// The CSV exports of the member pages: members, warnings and the membership histories. Each
// answers the written path, or the empty text when nothing was written.
class CsvExports
{
public:
    // Into the Downloads folder under the default name.
    static QString exportMembersToCsv(const QString &chatId, const QJsonArray &members);
    static QString exportWarningsToCsv(const QString &chatId, const QJsonArray &warnings);

    static QString exportMembersToCsvAtPath(const QString &chatId, const QJsonArray &members, const QString &path);
    static QString exportWarningsToCsvAtPath(const QString &chatId, const QJsonArray &warnings, const QString &path);
    static QString exportMembershipReportToCsvAtPath(const QString &chatId, const QJsonArray &events,
                                                     const QString &path);
    static QString exportMemberHistoryToCsvAtPath(const QString &chatId, const QString &userId,
                                                  const QJsonArray &events, const QString &path);
    static QString exportGroupedMemberHistoryToCsvAtPath(const QString &chatId, const QJsonArray &events,
                                                         const QString &path);
};
