#pragma once

#include "moderation/moderationcontext.h"

#include <QString>

class ContestAnswers;
class Engagement;

// The slash commands: self-service answers to the sender in the chat the command came from.
// Nothing here moderates anyone; a word no built-in command takes is offered to the group's
// custom commands and otherwise answered as not recognised, to exempt senders only. Each
// command handled is reported through the context's commandHandled.
class SlashCommands : public ModerationPart
{
public:
    SlashCommands(ModerationContext &context, Engagement &engagement, ContestAnswers &contests)
        : ModerationPart(context), m_engagement(engagement), m_contests(contests)
    {
    }

    // command: lower-cased, without the slash; args: the rest of the text, trimmed.
    void dispatch(const QString &command, const QString &args, const QString &chatId, const QString &senderId,
                  bool isExempt);

private:
    void reportHandled(const char *name, const QString &chatId, const QString &result = QStringLiteral("ok"));
    // The commands that read or write the sender's rows.
    void sendRules(const QString &chatId);
    void sendStats(const QString &chatId, const QString &senderId);
    void setName(const QString &chatId, const QString &senderId, const QString &args);
    void setUsername(const QString &chatId, const QString &senderId, const QString &args);
    void setBio(const QString &chatId, const QString &senderId, const QString &args);
    void sendLevel(const QString &chatId, const QString &senderId);

    Engagement &m_engagement;
    ContestAnswers &m_contests;
};
