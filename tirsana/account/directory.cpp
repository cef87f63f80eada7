/*
 * Looks up bots, services, channels and user names by request, and finds the object GUID behind
 * whatever text a caller has. getInfo routes an id by its first two characters, handing users to
 * the sign-in part and groups to the groups part. getGuid sits above it and sends a request when
 * the text does not already look like a GUID. Both parts are held by reference, so they must
 * outlive the Directory.
 */
#include "tirsana/account/directory.h"

#include "tirsana/account/joinlinks.h"

namespace tirsana::account {

Result<Event> parts::Directory::getBotInfo(const Context &ctx, const QString &botGuid)
{
    const QJsonObject input{{QStringLiteral("bot_guid"), botGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getBotInfo"), enums::EncryptPayload);
}

Result<Event> parts::Directory::getServiceInfo(const Context &ctx, const QString &serviceGuid)
{
    const QJsonObject input{{QStringLiteral("service_guid"), serviceGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getServiceInfo"), enums::EncryptPayload);
}

Result<Event> parts::Directory::getObjectByUsername(const Context &ctx, const QString &username)
{
    // Only one "@" is taken off: "@@name" is looked up as "@name".
    const QString name = username.startsWith(QLatin1Char('@')) ? username.mid(1) : username;
    const QJsonObject input{{QStringLiteral("username"), name}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getObjectByUsername"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

Result<Event> parts::Directory::getInfo(const Context &ctx, const QString &objectId)
{
    const QString kind = objectId.left(2);
    if (kind == QLatin1String("c0"))
        return getChannelInfo(ctx, objectId);
    if (kind == QLatin1String("g0"))
        return m_groups.getGroupInfo(ctx, objectId);
    if (kind == QLatin1String("b0"))
        return getBotInfo(ctx, objectId);
    if (kind == QLatin1String("s0"))
        return getServiceInfo(ctx, objectId);
    if (kind == QLatin1String("u0"))
        return m_signIn.getUserInfo(ctx, objectId);
    // Whatever has no known prefix is taken as a user name, an empty or one-character id included.
    // For "@c0name" the prefix is "@c", so it comes here too, and the called method takes off the
    // "@".
    return getObjectByUsername(ctx, objectId);
}

Result<Event> parts::Directory::getChannelInfo(const Context &ctx, const QString &channelGuid)
{
    const QJsonObject input{{QStringLiteral("channel_guid"), channelGuid}};
    return request(ctx, QString(), QString(), input, QStringLiteral("getChannelInfo"), enums::EncryptPayload);
}

Result<Event> parts::Directory::getChannelAllMembers(const Context &ctx, const QString &channelGuid,
                                                     const QString &startId, const QString &searchText, int limit)
{
    // An empty start id or search text, or a limit of zero or less, is left out of the request
    // rather than sent as an empty value.
    QJsonObject input{{QStringLiteral("channel_guid"), channelGuid}};
    if (!startId.isEmpty())
        input.insert(QStringLiteral("start_id"), startId);
    if (!searchText.isEmpty())
        input.insert(QStringLiteral("search_text"), searchText);
    if (limit > 0)
        input.insert(QStringLiteral("limit"), limit);
    return request(ctx, QString(), QString(), input, QStringLiteral("getChannelAllMembers"), enums::EncryptPayload);
}

Result<Event> parts::Directory::channelPreviewByJoinLink(const Context &ctx, const QString &link)
{
    const QJsonObject input{{QStringLiteral("hash_link"), trailingSlug(link)}};
    return request(ctx, QString(), QString(), input, QStringLiteral("channelPreviewByJoinLink"),
                   enums::EncryptPayload | enums::UseTmpSession);
}

QString quotedText(const QString &text)
{
    QString out = QStringLiteral("\"");
    // Going through code points instead of UTF-16 units keeps a surrogate pair together, so a
    // character above U+FFFF is tested and escaped as one.
    for (const char32_t c : text.toUcs4()) {
        // A continue here goes on with the next character of the loop, so an escaped character
        // skips the tests below; the default case breaks out to them.
        switch (c) {
        case U'"':
            out += QStringLiteral("\\\"");
            continue;
        case U'\\':
            out += QStringLiteral("\\\\");
            continue;
        case U'\a':
            out += QStringLiteral("\\a");
            continue;
        case U'\b':
            out += QStringLiteral("\\b");
            continue;
        case U'\f':
            out += QStringLiteral("\\f");
            continue;
        case U'\n':
            out += QStringLiteral("\\n");
            continue;
        case U'\r':
            out += QStringLiteral("\\r");
            continue;
        case U'\t':
            out += QStringLiteral("\\t");
            continue;
        case U'\v':
            out += QStringLiteral("\\v");
            continue;
        default:
            break;
        }
        if (c < 0x20 || c == 0x7f)
            out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
        else if (c != U' ' && !QChar::isPrint(c))
            out += c > 0xffff ? QStringLiteral("\\U%1").arg(uint(c), 8, 16, QLatin1Char('0'))
                              : QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
        else
            out += QString::fromUcs4(&c, 1);
    }
    return out + QLatin1Char('"');
}

namespace {
bool isObjectGuid(const QString &target)
{
    static const QStringList kinds{QStringLiteral("u0"), QStringLiteral("g0"), QStringLiteral("c0"),
                                   QStringLiteral("b0"), QStringLiteral("s0")};
    // Both tests must hold: "b0x" has a known prefix but is too short, so it goes through a
    // look-up. The length is counted in UTF-8 bytes, not in QString units.
    return target.toUtf8().size() >= 34 && kinds.contains(target.left(2));
}

// Turns an answer without a GUID into an error, so that getGuid does not report success with an
// empty text. The failure text needs a %1, where the quoted target goes.
Result<QString> resolved(const QString &guid, const QString &failure, const QString &target)
{
    if (guid.isEmpty())
        return makeError(failure.arg(quotedText(target)));
    return guid;
}
} // namespace

Result<QString> parts::Directory::getGuid(const Context &ctx, const QString &target)
{
    // A text already shaped like a GUID is returned without a request, so success here does not
    // prove that such an object exists.
    if (isObjectGuid(target))
        return target;

    if (target.startsWith(QLatin1Char('@'))) {
        const Result<Event> found = getObjectByUsername(ctx, target.mid(1));
        if (!found.ok())
            return found.error();
        // The kinds are tried in this order and the first non-empty object_guid wins. A kind that
        // is absent, or whose GUID is missing, not text or empty, passes on to the next.
        for (const char *kind : {"user", "channel", "group", "bot"}) {
            const events::Object object = found.value().map({QString::fromLatin1(kind)});
            if (!object)
                continue;
            const auto it = object->members.find(QStringLiteral("object_guid"));
            if (it == object->members.end())
                continue;
            if (const QString *guid = it->second.string(); guid && !guid->isEmpty())
                return *guid;
        }
        return makeError(QStringLiteral("could not resolve username %1").arg(quotedText(target)));
    }

    // Links must be recognised before getInfo is reached, which would take the whole address for a
    // user name.
    if (target.contains(QLatin1String("/joing/"))) {
        const Result<Event> preview = m_groups.groupPreviewByJoinLink(ctx, target);
        if (!preview.ok())
            return preview.error();
        return resolved(preview.value().anyStr({QStringLiteral("group_guid"), QStringLiteral("object_guid")}),
                        QStringLiteral("could not resolve group link %1"), target);
    }

    if (target.contains(QLatin1String("/joinc/"))) {
        const Result<Event> preview = channelPreviewByJoinLink(ctx, target);
        if (!preview.ok())
            return preview.error();
        return resolved(preview.value().anyStr({QStringLiteral("channel_guid"), QStringLiteral("object_guid")}),
                        QStringLiteral("could not resolve channel link %1"), target);
    }

    // The rest goes by prefix: a plain "name" is looked up as a user name, a short "g0x" as a
    // group.
    const Result<Event> info = getInfo(ctx, target);
    if (!info.ok())
        return info.error();
    return resolved(info.value().anyStr({QStringLiteral("object_guid")}), QStringLiteral("could not resolve link %1"),
                    target);
}

} // namespace tirsana::account
