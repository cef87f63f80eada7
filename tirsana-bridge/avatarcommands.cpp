// Avatars of chats: answered from the bridge program's avatar cache when it has them, else
// downloaded, stored and turned into their round display copy.
#include "avatarcommands.h"

#include "avatarcache.h"
#include "texts.h"

#include <QFileInfo>
#include <QJsonArray>

using namespace tirsana;
using namespace tirsana::account;

namespace bridge {

namespace {
constexpr qint64 avatarTaskMs = 25000;

// The first avatar of the answer that names a stored file, its main picture before its thumbnail.
std::shared_ptr<Event> firstAvatarReference(const QJsonObject &answer)
{
    for (const QJsonValue &v : answer.value(QStringLiteral("avatars")).toArray()) {
        for (const QString &key : {QStringLiteral("main"), QStringLiteral("thumbnail")}) {
            const QJsonObject ref = v.toObject().value(key).toObject();
            if (!ref.value(QStringLiteral("file_id")).toString().trimmed().isEmpty())
                return std::make_shared<Event>(Event::fromJson(ref));
        }
    }
    return {};
}
} // namespace

void AvatarCommands::getAvatar(const Command &c)
{
    const QString request = QStringLiteral("avatar");
    const QString chatId = c.chatId.trimmed();
    const QJsonObject keys{{QStringLiteral("requestId"), c.requestId}};
    Readiness readiness;
    auto session = accountSession(c.accountId, &readiness);
    if (readiness != Readiness::Ready)
        return requestError(request, c.accountId, texts::accountNotConnected, keys);
    if (chatId.isEmpty())
        return requestError(request, c.accountId, texts::chatIdRequired, keys);
    runRequest(std::move(session), avatarTaskMs, [this, c, chatId](const Context &ctx, Account &account) {
        answerAvatar(ctx, account, c.accountId, chatId, c.requestId);
    });
}

void AvatarCommands::answerAvatar(const Context &ctx, Account &account, qint64 accountId, const QString &chatId,
                                  const QString &requestId)
{
    // No free slot within the time limit: the request ends without an answer. The wait goes in
    // short slices, so that a stop of the account does not wait for other accounts' downloads.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(avatarTaskMs);
    for (;;) {
        if (ctx.done() || std::chrono::steady_clock::now() >= deadline)
            return;
        if (m_avatarSlots.try_acquire_for(std::chrono::milliseconds(100)))
            break;
    }
    struct Release
    {
        std::counting_semaphore<2> &pool;
        ~Release() { pool.release(); }
    } release{m_avatarSlots};

    const QString request = QStringLiteral("avatar");
    const QJsonObject keys{{QStringLiteral("chatId"), chatId}, {QStringLiteral("requestId"), requestId}};
    const bool isSelf = chatId == account.getMyGuid();
    auto answer = [&](const QString &display, const QString &original) {
        QJsonObject payload = keys;
        payload.insert(QStringLiteral("avatarPath"), display);
        payload.insert(QStringLiteral("avatarOriginalPath"), original);
        payload.insert(QStringLiteral("isSelf"), isSelf);
        m_out.emitEvent(QStringLiteral("avatar_result"), accountId, payload);
    };
    auto noAvatar = [&] {
        QJsonObject payload = keys;
        payload.insert(QStringLiteral("avatar"), QString());
        m_out.emitEvent(QStringLiteral("avatar_result"), accountId, payload);
    };

    const AvatarCache cache;
    const QString original = cache.storedOriginal(chatId);
    const QFileInfo display(cache.displayPath(chatId));
    if (display.isFile() && display.size() > 0)
        return answer(display.filePath(), original);
    if (!original.isEmpty()) {
        QString error;
        const QString made = cache.makeDisplayCopy(chatId, original, &error);
        if (!made.isEmpty())
            return answer(made, original);
        // An unreadable stored picture is fetched again below.
    }

    const Result<Event> avatars = account.getAvatars(ctx, chatId);
    if (!avatars.ok())
        return requestError(request, accountId, errorText(avatars.error()), keys);
    const auto reference = firstAvatarReference(avatars.value().toJsonObject());
    if (!reference)
        return noAvatar();
    const auto bytes = account.download(ctx, reference, QString());
    if (!bytes.ok())
        return requestError(request, accountId, errorText(bytes.error()), keys);
    if (bytes.value().bytes.isEmpty())
        return noAvatar();
    const AvatarCache::Stored stored = cache.store(chatId, bytes.value().bytes);
    if (!stored.error.isEmpty())
        return requestError(request, accountId, stored.error, keys);
    answer(stored.display, stored.original);
}

} // namespace bridge
