/*
 * Records the phone-import calls made on it and returns preset answers, reading no file and
 * importing nothing. Each call adds one line to a shared list, in call order, so a test can check
 * both the arguments and the sequence. No method emits a signal: progress, results and state
 * changes are for the test to emit. The class shares its name with the real campaign manager, so
 * one program cannot define both.
 */
#pragma once

#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

// Stands in for the campaign manager: the registry accepts it by its class name, reads its
// run state and calls its phone-import entry points, which answer what the test scripts.
class CampaignManager : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool running READ running NOTIFY stateChanged)

public:
    bool running() const { return runningNow; }

    Q_INVOKABLE QJsonObject importPhoneContactsFromFile(const QString &path, qlonglong accountId,
                                                        const QString &segment)
    {
        // The line is a tag and the arguments joined by bars: path "/a.txt", account 3 and segment
        // "vip" give "import|/a.txt|3|vip".
        calls.append(QStringLiteral("import|%1|%2|%3").arg(path).arg(accountId).arg(segment));
        return importAnswer;
    }
    Q_INVOKABLE QJsonObject importPhoneNumbersToGroup(const QString &path, qlonglong groupId, qlonglong accountId)
    {
        // The group id comes before the account id, so group 7 and account 3 end the line with
        // "|7|3".
        calls.append(QStringLiteral("group|%1|%2|%3").arg(path).arg(groupId).arg(accountId));
        return groupAnswer;
    }
    Q_INVOKABLE bool previewPhoneContactsFileAsync(const QString &path, qlonglong accountId)
    {
        calls.append(QStringLiteral("preview|%1|%2").arg(path).arg(accountId));
        return previewStarts;
    }

    // Setting this notifies nobody; a test that needs listeners to see the change emits
    // stateChanged() afterwards.
    bool runningNow = false;
    QJsonObject importAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
    QJsonObject groupAnswer{{QStringLiteral("ok"), true}, {QStringLiteral("started"), true}};
    // With false the preview call is still recorded, and only its return value changes.
    bool previewStarts = true;
    QStringList calls;

signals:
    void stateChanged();
    void phoneContactsImportProgress(qlonglong accountId, int total, int processed, int matched, int added,
                                     int updated, int duplicates, int unmatched, int failed);
    void phoneContactsImportFinished(qlonglong accountId, bool ok, const QString &message, int imported,
                                     int skipped);
    void phoneContactsPreviewReady(qlonglong accountId, const QString &path, const QJsonObject &preview);
    void phoneContactsGroupImportProgress(qlonglong accountId, qlonglong groupId, int total, int processed,
                                          int matched, int added, int updated, int duplicates, int unmatched,
                                          int rejected);
    void phoneContactsGroupImportFinished(qlonglong accountId, qlonglong groupId, bool ok,
                                          const QString &message, int matched, int added, int updated,
                                          int duplicates, int unmatched, int rejected);
};
