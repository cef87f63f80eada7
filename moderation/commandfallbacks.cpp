#include "moderation/commandhandler.h"

// The command stages as they stand without the rest of the command vocabulary: the check-in
// words; otherwise a slash command is offered to the group's custom commands and answered as
// not recognised (to exempt senders only), and a word to the group's automatic responses.

void CommandHandler::dispatchSlashCommand(const QString &command, const QString &, const QString &chatId,
                                          const QString &senderId, const QString &, const QString &, bool,
                                          bool isExempt)
{
    if (command == QLatin1String("checkin") || command == QLatin1String("daily") || command == QLatin1String("d")) {
        handleCheckin(chatId, senderId, true);
        return;
    }
    if (handleCustomCommand(command, chatId, isExempt)) {
        emit commandHandled(command, chatId, QStringLiteral("custom"));
        return;
    }
    if (isExempt)
        sendText(chatId, QStringLiteral("❓ دستور `/") + command
                             + QStringLiteral("` شناخته نشد.\nبرای دیدن لیست دستورات `/help` را بزنید."));
    emit commandHandled(command, chatId, QStringLiteral("unknown"));
}

void CommandHandler::dispatchPersianCommand(const QString &text, const QString &chatId, const QString &senderId,
                                            const QString &, bool, bool isExempt)
{
    const QString trimmed = text.trimmed();
    if (!isExempt && handleAutoResponse(trimmed, chatId))
        return;
    if (trimmed == QStringLiteral("چکاین") || trimmed == QStringLiteral("روزانه"))
        handleCheckin(chatId, senderId, false);
}
