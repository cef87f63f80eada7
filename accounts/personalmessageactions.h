#pragma once

// `personalmessageactions.cpp`: forward, react (the reaction row changes at once; the answer
// confirms or undoes it), pin, unpin, delete, delete locally, edit (the text sent is kept by
// request id for the confirmation, which carries none), share link and timed deletion.

#include <QString>
#include <QtGlobal>

class AccountsContext;
class PersonalInbox;

// Actions on messages that exist on the service: forward, react, pin and unpin, delete (for
// everyone or only here), edit, share link and timed deletion. Each writes one command and
// answers whether it was written; the answers are applied by the event reader. Only a
// reaction changes the store at once (the answer confirms or undoes it). Nothing is stored
// for a later retry. A part of the account manager.
class PersonalMessageActions
{
public:
    static constexpr int kMaxDeletionDelaySecs = 2592000; // 30 days

    // inbox: the store whose rows a reaction or an edit changes.
    PersonalMessageActions(AccountsContext &context, PersonalInbox &inbox) : m_context(context), m_inbox(inbox) {}

    bool forward(qint64 id, const QString &fromChatId, const QString &messageId, const QString &toChatId,
                 bool hideAuthor, bool isMute);
    bool react(qint64 id, const QString &chatId, const QString &messageId, const QString &reactionId, bool remove);
    bool act(qint64 id, const QString &chatId, const QString &messageId, const QString &action, const QString &text);
    bool requestShareUrl(qint64 id, const QString &chatId, const QString &messageId);
    bool scheduleDeletion(qint64 id, const QString &chatId, const QString &messageId, int delaySeconds);

private:
    AccountsContext &m_context;
    PersonalInbox &m_inbox;
};
