#pragma once

// Unsubscribe (`campaignunsubscribe.cpp`): a bot update (`processIncomingUpdate`, from the bot
// engine's `updateObserved`) or a stored personal message (`processIncomingPersonalMessage`,
// connected to the account registry's `personalIncomingMessageStored` when it offers one) whose
// whole text is one of the words suppresses the contact of the private chat or of the sender; in a
// group or a channel only the sender, never a contact whose chat id is the group.

#include <QString>

// The words with which a person asks to receive no more campaign messages, and the text
// rules by which an incoming message is compared with them. Pure functions; the face ties
// the message to a contact and suppresses it.
namespace CampaignUnsubscribe {

// The text as compared: compatibility composition, lower case, joiners and direction marks as
// spaces, punctuation and white space off both ends, inner white space runs as one space.
QString normalize(const QString &text);
// True when the normalised whole text is one of the unsubscribe words.
bool isKeyword(const QString &normalized);
// A group or a channel: a word written there speaks for its sender only, never for the chat.
bool isGroupOrChannel(const QString &chatId);
// The reason stored with the suppression: the normalised text and the message id when known.
QString reason(const QString &normalized, const QString &messageId);

} // namespace CampaignUnsubscribe
