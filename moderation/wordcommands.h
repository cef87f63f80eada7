#pragma once

#include "moderation/moderationcontext.h"

#include <QString>

class ContestAnswers;
class Engagement;
class ModerationById;

// The Persian word commands. Self-service words answer the sender about their own records;
// the others act on the member whose message the sender replies to and are reserved to the
// owner or to exempt senders. A text that matches no word gets no answer; before the words,
// a text of a sender who is not exempt is offered to the group's auto-responses.
class WordCommands : public ModerationPart
{
public:
    WordCommands(ModerationContext &context, Engagement &engagement, ContestAnswers &contests,
                 ModerationById &moderation)
        : ModerationPart(context), m_engagement(engagement), m_contests(contests), m_moderation(moderation)
    {
    }

    void dispatch(const QString &text, const QString &chatId, const QString &senderId, const QString &replyToId,
                  bool isOwner, bool isExempt);

private:
    Engagement &m_engagement;
    ContestAnswers &m_contests;
    ModerationById &m_moderation;
};
