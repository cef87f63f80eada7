#pragma once

// `tirsana-bridge` is a console program without window: commands come as one JSON object per line
// on standard input (at most 2 MiB a line), events go out as one compact JSON object per line on
// standard output, written under one lock; log lines go to standard error. The static library
// `tirsana_bridge` holds the command decoder (`command.h`), the line reader, the event writer and
// the `Bridge` class, a face over parts on the shared `BridgeContext` (`bridgecontext.h`: the event
// output, the table of running accounts and the task frame: every service call runs as a task of
// its account under its own time limit, and a stop waits for the account's tasks): `Sessions`
// (start, sign-in with the code hand-over, stop; the update stream, live "message" events,
// connection_stable and connection_error) and the request commands: `MessageCommands` (send_text,
// get_history with its cursor, search_messages, message_action, forward_message,
// auto_delete_message, get_message_share_url), `ChatCommands` (get_chats, get_chats_updates,
// mark_seen, chat_action, get_contacts, delete_contact, leave_group, get_pinned_messages,
// get_group_message_read_participants), `MediaCommands` (send_media, download_media;
// `rangeddownload.cpp` fetches files of unknown size into a resumable ".part" file),
// `GroupCommands` (group administration and add_contact, one table entry per command) and
// `AvatarCommands` with `avatarcache.h` (get_avatar: at most two downloads at once; the cache is
// `Korvane/avatars` in the user cache folder with the downloaded picture and its 512 x 512 round
// ".avatar.png", each written to a temporary file beside it and renamed). `messagefields.h` turns
// message updates and history rows into the fields the desktop program reads. It links only
// `tirsana`. JSON numbers that become integers (account ids, times, sizes, on both sides of the
// bridge and in the client library) go through `base/jsonnumber.h`, which answers nothing for NaN,
// an infinity or a value beyond 64 bits instead of converting it.
//
// Environment read at start-up (inherited from the desktop program): `TIRSANA_PROXY` (proxy URL of
// every account's client; empty for direct), `TIRSANA_EXTRA_CA_FILE` (one more trusted CA in PEM,
// for test set-ups with their own CA; certificate checks stay on), `TIRSANA_TIME_SCALE` (factor of
// the library's and the bridge's waits, for tests) and the library's service address settings.
// Tests in `tests/tirsana-bridge/` start the built program as a child process (`BridgeProcess`),
// against the fake user-account service; `fuzz/bridge/` fuzzes the command decoder and the
// normalisation of the service's answers.
//
// How the program ends: "shutdown", the end of its input, a read error or a command line over 2 MiB
// stop every account and end it; the last two write their reason to standard error. A closed event
// output (the desktop program went away) does the same: SIGPIPE is ignored, the failed write is
// logged, every account is stopped and the program exits with 0 even while its input stays open.

#include "avatarcommands.h"
#include "bridgecontext.h"
#include "chatcommands.h"
#include "groupcommands.h"
#include "mediacommands.h"
#include "messagecommands.h"
#include "sessions.h"

#include <QHash>
#include <functional>

namespace bridge {

// The command loop: decodes each line and hands the command to the part that handles it.
class Bridge
{
public:
    explicit Bridge(EventWriter &out);
    ~Bridge();

    // Handles one raw input line. Returns false when the program should end ("shutdown").
    bool handleLine(const QByteArray &line);
    void handle(const Command &command);
    // Stops every running account and waits until each has reported "stopped".
    void stopAll();

    // Extra options of every account's client (the proxy of the environment); tests set them.
    void setClientProxy(const QString &proxyUrl) { m_context.proxyUrl = proxyUrl; }

private:
    using Handler = std::function<void(const Command &)>;

    BridgeContext m_context;
    Sessions m_sessions{m_context};
    AvatarCommands m_avatars{m_context};
    ChatCommands m_chats{m_context, m_avatars};
    MessageCommands m_messages{m_context};
    MediaCommands m_media{m_context};
    GroupCommands m_groups{m_context};
    // The request commands by name.
    const QHash<QString, Handler> m_requestHandlers;
};

} // namespace bridge
