#pragma once

// `personalavatars.cpp`: `requestPersonalAvatar` answers from the bridge's display copy
// ("*.avatar.png") on the next turn of the event loop, or asks the bridge once at a time per
// conversation; the answers are stored on the conversation or, for the own account, the account.

#include <QString>
#include <QtGlobal>

class AccountsContext;

// The avatars of conversations on the desktop side: a conversation whose stored avatar is
// already a display copy of the bridge's avatar cache (a non-empty "*.avatar.png") is answered
// from it; any other asks the bridge with "get_avatar", once at a time per conversation. The
// answers are stored by the event reader (storeResult). A part of the account manager.
class PersonalAvatars
{
public:
    explicit PersonalAvatars(AccountsContext &context) : m_context(context) {}

    // True when a cached answer is on its way (on a later turn of the event loop), a request
    // for the conversation is already in flight, or "get_avatar" was written.
    bool request(qint64 id, const QString &chatId);
    // Stored avatar text as a usable local file (native separators), or empty: data that is
    // not a path, a ".bin" session file, or a missing or empty file.
    static QString avatarFile(const QString &stored);
    // Applies an "avatar_result": clears the conversation's in-flight mark and stores a
    // reported display copy on the account (own avatar) or on the conversation row.
    void storeResult(qint64 accountId, const QString &chatId, const QString &avatarPath, bool isSelf);

private:
    void emitCachedResult(qint64 id, const QString &chatId, const QString &path);

    AccountsContext &m_context;
};
