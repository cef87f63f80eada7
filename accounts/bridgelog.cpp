#include "bridgelog.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>

QString BridgeLog::defaultFolder()
{
    QString base = QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
    if (base.isEmpty())
        base = QCoreApplication::applicationDirPath();
    return QDir(base).filePath(QStringLiteral("logs"));
}

QString BridgeLog::filePath() const
{
    return QDir(m_folder).filePath(QStringLiteral("tirsana-bridge.log"));
}

QString BridgeLog::redactPhones(const QString &text)
{
    // A phone number as an operator writes it: an optional "+", then at least eight
    // characters from digit to digit with blanks, brackets, dots or hyphens between. Digits of
    // every script count, so a number typed in Persian digits is hidden as well.
    static const QRegularExpression phone(QStringLiteral("\\+?\\d[\\d\\s().-]{6,}\\d"),
                                          QRegularExpression::UseUnicodePropertiesOption);
    QString out = text;
    out.replace(phone, QStringLiteral("[REDACTED_PHONE]"));
    return out;
}

QString BridgeLog::clean(const QString &detail)
{
    QString text = redactPhones(detail);
    text.replace(QLatin1Char('\r'), QLatin1Char(' '));
    text.replace(QLatin1Char('\n'), QLatin1Char(' '));
    if (text.size() > kMaxDetail)
        text.truncate(kMaxDetail);
    return text;
}

void BridgeLog::append(const QString &tag, qint64 accountId, const QString &detail) const
{
    const QString path = filePath();
    QFile file(path);
    // The file is opened first and the folder made only when that fails, so that a line costs
    // one open and no look-ups of the folder or the file.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
        QDir dir(m_folder);
        if (!dir.exists() && !dir.mkpath(QStringLiteral("."))) {
            qWarning().noquote() << "[AccountBridge] Cannot create log directory:" << dir.absolutePath();
            return;
        }
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            qWarning().noquote() << "[AccountBridge] Cannot open log file:" << path << file.errorString();
            return;
        }
    }
    if (file.size() > kRotateAbove) {
        file.close();
        const QString older = path + QStringLiteral(".1");
        QFile::remove(older);
        if (!QFile::rename(path, older))
            qWarning().noquote() << "[AccountBridge] Could not rotate log file:" << path;
        if (!file.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            qWarning().noquote() << "[AccountBridge] Cannot open log file:" << path << file.errorString();
            return;
        }
    }
    // The detail goes in last, so that placeholders inside it stay as they are.
    const QString line =
        QStringLiteral("%1 [%2] accountId=%3 ")
            .arg(QDateTime::currentDateTime().toString(Qt::ISODateWithMs), tag, QString::number(accountId)) +
        clean(detail) + QLatin1Char('\n');
    file.write(line.toUtf8());
}
