/*
 * Serves the pictures of contacts from the stored path where possible and otherwise asks the
 * bridge for them. The in-flight map, shared through the context, keeps a chat to one running
 * request: request() adds the key once the command is sent and storeResult() removes it when the
 * answer arrives.
 */
#include "personalavatars.h"

#include "accountscontext.h"
#include "base/clock.h"
#include "database/botsupport.h"
#include "sqlstatement.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTimer>
#include <QUrl>

// Gives a native path only for an existing file that is not empty; otherwise the result is empty
// and the caller treats the picture as absent.
QString PersonalAvatars::avatarFile(const QString &stored)
{
    const QString text = stored.trimmed();
    if (text.isEmpty() || text.endsWith(QLatin1String(".bin"), Qt::CaseInsensitive))
        return {};
    QString path = text;
    if (text.startsWith(QLatin1String("file://"), Qt::CaseInsensitive)) {
        // The scheme in any letter case is still a file URL.
        path = QUrl(QStringLiteral("file://") + text.mid(7)).toLocalFile();
        if (path.isEmpty())
            return {};
    }
    const QFileInfo file(path);
    if (!file.isFile() || file.size() <= 0)
        return {};
    return QDir::toNativeSeparators(path);
}

// True means that an answer is on its way, from the stored file, a new command or one already
// running.
bool PersonalAvatars::request(qint64 id, const QString &chatIdIn)
{
    const QString chatId = chatIdIn.trimmed();
    if (id < 1 || chatId.isEmpty())
        return false;
    const QString key = InFlightRecords::key(id, chatId);
    if (m_context.inFlight.avatar.contains(key))
        return true;

    QSqlQuery query(m_context.connection);
    if (m_context.connection.isOpen() &&
        BotSql::run(query,
                    QStringLiteral("SELECT avatar_thumbnail FROM personal_conversations WHERE account_id=? "
                                   "AND chat_id=? LIMIT 1"),
                    {id, chatId}) &&
        query.next()) {
        const QString path = avatarFile(query.value(0).toString());
        query.finish();
        // Only a file with this ending ends the search here; another usable picture is still
        // requested anew.
        if (path.endsWith(QLatin1String(".avatar.png"), Qt::CaseInsensitive)) {
            emitCachedResult(id, chatId, path);
            return true;
        }
    }
    query.finish();

    const QString requestId = m_context.registerPendingRequest(id, QStringLiteral("avatar"), chatId);
    // A request that could not be written lapses at the watchdog.
    if (!m_context.sendBridgeCommand({{QStringLiteral("command"), QStringLiteral("get_avatar")},
                                      {QStringLiteral("accountId"), id},
                                      {QStringLiteral("chatId"), chatId},
                                      {QStringLiteral("requestId"), requestId}}))
        return false;
    // Marked only after the command was sent, so a failed send does not block the next try.
    m_context.inFlight.avatar.insert(key, m_context.clock().nowSecs());
    return true;
}

void PersonalAvatars::emitCachedResult(qint64 id, const QString &chatId, const QString &path)
{
    // Never inside the caller's stack: it may count the request as running before the answer.
    AccountsContext *context = &m_context;
    // The context is also the timer's receiver, so the call is dropped if it is destroyed first.
    // The lambda captures no pointer to this object.
    QTimer::singleShot(0, context, [context, id, chatId, path] {
        emit context->userAccountEvent(id, QStringLiteral("avatar_result"),
                                       {{QStringLiteral("chatId"), chatId},
                                        {QStringLiteral("avatarPath"), path},
                                        {QStringLiteral("cached"), true}});
    });
}

// The in-flight mark goes first, so an answer without a picture also allows a new request while
// the stored path stays.
void PersonalAvatars::storeResult(qint64 accountId, const QString &chatId, const QString &avatarPath, bool isSelf)
{
    if (!chatId.isEmpty())
        m_context.inFlight.avatar.remove(InFlightRecords::key(accountId, chatId));
    if (avatarPath.isEmpty())
        return;
    const QSqlDatabase db = m_context.connection;
    // An own picture goes to the account row alone, even when a chat id is given.
    if (isSelf)
        SqlStatement::run(db,
                          QStringLiteral("UPDATE communication_accounts SET profile_avatar=? WHERE id=? "
                                         "AND provider_type='rubika_user_account'"),
                          {avatarPath, accountId});
    else if (!chatId.isEmpty())
        SqlStatement::run(db,
                          QStringLiteral("UPDATE personal_conversations SET avatar_thumbnail=?, updated_at=? "
                                         "WHERE account_id=? AND chat_id=?"),
                          {avatarPath, m_context.clock().nowSecs(), accountId, chatId});
}
