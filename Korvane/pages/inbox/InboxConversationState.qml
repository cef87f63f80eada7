import QtQuick
import Korvane

import "/Korvane/utils/InboxRows.js" as InboxRows

// The spine of the inbox page: the personal accounts and the one shown, the refresh that
// re-reads everything from `Accounts` and asks the bridge for a chat list only when the stored
// one is stale, and the conversation list built from the stored conversations, the cached
// profiles and the service's own chat list.
InboxHistoryState {
    id: conversations

    onRefreshDue: refresh()

    // The first chat list of an account may never come: the loading marks end after 20 s.
    Timer {
        id: loadingTimeout
        objectName: "loadingTimeout"
        interval: 20000
        repeat: false
        onTriggered: {
            if (conversations.accountSwitchLoading || conversations.inboxInitialLoading) {
                conversations.accountSwitchLoading = false
                conversations.inboxInitialLoading = false
            }
        }
    }
    function updateLoadingTimeout() {
        if (accountSwitchLoading || inboxInitialLoading)
            loadingTimeout.restart()
        else
            loadingTimeout.stop()
    }
    onAccountSwitchLoadingChanged: updateLoadingTimeout()
    onInboxInitialLoadingChanged: updateLoadingTimeout()

    function conversationCategory(row) { return InboxRows.conversationCategory(row) }
    function normalizeRemoteRows(list, kind) {
        return InboxRows.normalizeRemoteRows(list, kind, remoteUserProfiles, function(value) {
            return conversations.avatarSource(value)
        })
    }

    function refresh() {
        resourceLoading = false
        const read = Accounts.accounts()
        rows = Array.isArray(read) ? read : []
        refreshInbox()
    }

    function accountEntry(id) {
        for (let i = 0; i < rows.length; ++i) {
            if (rows[i] && Number(rows[i].id) === id)
                return rows[i]
        }
        return null
    }

    function resetForAccount(id) {
        accountSwitchLoading = id > 0
        inboxInitialLoading = id > 0
        profileHydrationLoading = id > 0
        loadedChatsAccountId = 0
        resourceLoading = false
        backgroundSyncLoading = false
        backgroundSyncMessage = ""
        remoteMyGuid = ""
        remoteMyUsername = ""
        remoteChats = []
        remoteUserProfiles = ({})
        remoteAvatars = ({})
        conversationRows = []
        conversationOffset = 500
        conversationHasMore = false
        conversationPageLoading = false
        selectedChatId = ""
        messageRows = []
        historyLoading = false
        historyHasMore = true
        historyOlderRequest = false
        historyInitialPositionPending = false
        resetMediaState()
        lastInboxAccountId = id
    }

    function networkAvailable(id) {
        if (id <= 0 || !inboxConnected)
            return false
        const diagnostics = Accounts.userConnectionDiagnostics(id) || ({})
        return diagnostics.transport_state === "connected" && diagnostics.bridge_running !== false
            && (diagnostics.connection_health === undefined ? "offline" : diagnostics.connection_health) !== "offline"
    }

    onInboxRefreshRequested: refreshInbox()
    function refreshInbox() {
        const ids = []
        const labels = []
        for (let i = 0; i < rows.length; ++i) {
            const entry = rows[i]
            if (!entry || entry.is_user_account !== true)
                continue
            ids.push(Number(entry.id))
            labels.push(InboxRows.accountLabel(entry))
        }
        personalAccountIds = ids
        personalAccountLabels = labels

        let id = Number(Accounts.selectedPersonalAccountId) || 0
        if (ids.indexOf(id) < 0) {
            id = ids.length > 0 ? ids[0] : 0
            if (id > 0)
                Accounts.selectPersonalAccount(id)
        }
        if (id !== lastInboxAccountId)
            resetForAccount(id)

        const entry = accountEntry(id)
        inboxAccountId = id
        inboxAccountStatus = entry ? InboxRows.text(entry.status) : ""
        currentAccountUsername = entry ? InboxRows.trimmed(entry.profile_username) : ""
        inboxConnected = inboxAccountStatus === "verified"
        inboxSyncNetworkAvailable = networkAvailable(id)

        if (inboxConnected && id > 0) {
            if (chatsRequestedAccountId !== id || loadedChatsAccountId !== id)
                loadChatListOnce(id)
        } else {
            chatsRequestedAccountId = 0
            inboxInitialLoading = false
            accountSwitchLoading = false
        }

        if (id > 0) {
            profileHydrationLoading = true
            loadCachedProfiles(id)
        } else {
            remoteUserProfiles = ({})
        }
        rebuildConversationRows()
        inboxUnreadCount = id > 0 ? Accounts.personalUnreadCount(id) : 0

        if (selectedChatId !== "" && id > 0) {
            readOpenMessages()
            refreshSelectedSyncInfo()
            if (inboxSyncNetworkAvailable && !historyLoading && selectedSyncInfo.needsSync === true) {
                historyLoading = true
                if (!Accounts.requestPersonalHistory(id, selectedChatId, historyPageSize, "", false))
                    historyLoading = false
            }
        } else {
            selectedChatId = ""
            messageRows = []
            selectedSyncInfo = ({})
        }
    }

    function loadChatListOnce(id) {
        const cached = Accounts.personalConversations(id, 500, 0)
        const hasRows = !!cached && cached.length > 0
        if (hasRows) {
            loadedChatsAccountId = id
            inboxInitialLoading = false
            accountSwitchLoading = false
        }
        if (Accounts.personalChatsNeedsSync(id, 90)) {
            chatsRequestedAccountId = id
            if (!hasRows) {
                inboxInitialLoading = true
                accountSwitchLoading = true
            } else {
                backgroundSyncLoading = true
                backgroundSyncMessage = "در حال همگام‌سازی اطلاعات گفتگوها…"
            }
            if (!Accounts.requestPersonalChats(id, false)) {
                chatsRequestedAccountId = 0
                inboxInitialLoading = false
                accountSwitchLoading = false
                backgroundSyncLoading = false
                backgroundSyncMessage = ""
            }
        } else {
            chatsRequestedAccountId = id
            loadedChatsAccountId = id
            inboxInitialLoading = false
            accountSwitchLoading = false
            backgroundSyncLoading = false
            backgroundSyncMessage = ""
        }
    }

    function loadCachedProfiles(accountId) {
        if (accountId <= 0) {
            remoteUserProfiles = ({})
            return
        }
        const profiles = ({})
        const stored = Accounts.personalProfiles(accountId) || []
        for (let i = 0; i < stored.length; ++i) {
            const row = stored[i]
            const guid = InboxRows.firstText(row, ["guid", "object_guid", "objectGuid"])
            if (guid === "")
                continue
            const display = InboxRows.trimmed(row.display_name !== undefined ? row.display_name : row.displayName)
            const words = display === "" ? [] : display.split(/\s+/)
            profiles[guid] = {
                first_name: words.length > 0 ? words[0] : "",
                last_name: words.slice(1).join(" "),
                display_name: display,
                username: InboxRows.trimmed(row.username),
                phone: InboxRows.trimmed(row.phone),
                avatar_thumbnail: InboxRows.trimmed(row.avatar_path)
            }
        }
        remoteUserProfiles = profiles
    }

    function requestConversationSync(accountId, force) {
        if (accountId <= 0 || !inboxConnected)
            return false
        backgroundSyncLoading = true
        backgroundSyncMessage = force ? "در حال همگام‌سازی گفتگوها…"
                                      : "در حال دریافت نام‌ها و اطلاعات گفتگوها…"
        const written = Accounts.requestPersonalChats(accountId, force)
        if (!written) {
            backgroundSyncLoading = false
            backgroundSyncMessage = ""
        }
        return written
    }

    // The header's account picker.
    function switchAccount(index) {
        if (index < 0 || index >= personalAccountIds.length)
            return
        const accountId = personalAccountIds[index]
        if (accountId === inboxAccountId)
            return
        accountSwitchLoading = true
        inboxInitialLoading = true
        loadedChatsAccountId = 0
        selectedChatId = ""
        messageRows = []
        if (Accounts.selectPersonalAccount(accountId)) {
            refresh()
        } else {
            accountSwitchLoading = false
            inboxInitialLoading = false
        }
    }

    // The header's update button.
    function updateEverything() {
        avatarUnavailable = ({})
        refresh()
        if (inboxAccountId > 0 && inboxConnected)
            requestConversationSync(inboxAccountId, true)
    }

    // The header's chat-list button: a forced sync whose end the chat-list events report.
    function forceChatListSync() {
        if (inboxAccountId <= 0)
            return
        inboxInitialLoading = true
        Accounts.requestPersonalChats(inboxAccountId, true)
    }

    function resolvedStoredTitle(row, profile, remote) {
        const id = InboxRows.text(row.chat_id)
        const full = InboxRows.profileFullName(profile)
        if (full !== "")
            return full
        const display = profile ? InboxRows.trimmed(profile.display_name) : ""
        if (display !== "")
            return display
        const remoteTitle = remote ? InboxRows.text(remote.title) : ""
        if (remoteTitle !== "" && remoteTitle !== id)
            return remoteTitle
        if (InboxRows.text(row.title) === id) {
            const handle = profile ? InboxRows.withAt(profile.username) : ""
            return handle !== "" ? handle : InboxRows.loadingTitle
        }
        return InboxRows.text(row.title)
    }

    function rebuildConversationRows() {
        const id = inboxAccountId
        if (id <= 0) {
            conversationRows = []
            conversationReadError = ""
            profileHydrationLoading = false
            updateFilteredConversationModel()
            return
        }
        let list
        if (loadedChatsAccountId === id && conversationRows.length >= 500) {
            list = conversationRows.slice()
        } else {
            list = (Accounts.personalConversations(id, 500, 0) || []).slice()
            conversationReadError = Accounts.personalLastReadError()
            if (conversationReadError !== "") {
                profileHydrationLoading = false
                updateFilteredConversationModel()
                return
            }
        }
        // The service's chat list still names the conversations the operator hid; not knowing
        // which they are keeps the list shown as it was rather than showing them again.
        const hiddenAnswer = Accounts.personalHiddenConversationIds(id)
        if (hiddenAnswer.ok !== true) {
            conversationReadError = InboxRows.text(hiddenAnswer.error)
            profileHydrationLoading = false
            updateFilteredConversationModel()
            return
        }
        conversationReadError = ""
        const hidden = InboxRows.idSet(hiddenAnswer.ids)
        list = list.filter(function(row) { return hidden[InboxRows.text(row.chat_id)] !== true })
        conversationHasMore = list.length >= 500
        conversationOffset = Math.max(500, conversationOffset)

        const avatars = Object.assign({}, remoteAvatars)
        for (let i = 0; i < list.length; ++i) {
            const chat = InboxRows.trimmed(list[i].chat_id)
            const source = avatarSource(list[i].avatar_thumbnail)
            if (chat !== "" && source !== "")
                avatars[chat] = source
        }
        const entry = accountEntry(id)
        if (remoteMyGuid !== "" && entry) {
            const own = avatarSource(entry.profile_avatar)
            if (own !== "")
                avatars[remoteMyGuid] = own
        }
        remoteAvatars = avatars

        const index = ({})
        for (let i = 0; i < list.length; ++i) {
            const row = list[i]
            const chat = InboxRows.text(row.chat_id)
            index[chat] = row
            row.title = resolvedStoredTitle(row, remoteUserProfiles[chat], remoteChatOf(chat))
        }
        for (let i = 0; i < remoteChats.length; ++i) {
            const remote = remoteChats[i]
            const chat = InboxRows.text(remote ? (remote.guid || remote.chat_id) : "")
            if (chat === "" || hidden[chat] === true)
                continue
            const profile = remoteUserProfiles[chat]
            let title = InboxRows.profileFullName(profile)
            if (title === "") {
                const remoteTitle = InboxRows.trimmed(remote.title)
                if (remoteTitle !== "" && remoteTitle !== chat)
                    title = remoteTitle
            }
            if (title === "")
                title = InboxRows.trimmed((profile ? profile.username : "") || remote.username).replace(/^@/, "")
            if (title === "")
                title = InboxRows.loadingTitle
            const avatar = avatars[chat] !== undefined ? avatars[chat] : avatarSource(remote.avatarThumbnail)
            const row = index[chat]
            if (row) {
                if (title !== chat)
                    row.title = title
                if (avatars[chat] !== undefined)
                    row.avatar_thumbnail = avatars[chat]
                else if (remote.avatarThumbnail)
                    row.avatar_thumbnail = avatarSource(remote.avatarThumbnail)
                if (remote.username)
                    row.username = remote.username
                else if (profile && profile.username)
                    row.username = profile.username
                if (InboxRows.text(remote.kind) !== "")
                    row.chat_type = remote.kind
            } else {
                const added = {
                    chat_id: chat,
                    title: title,
                    username: InboxRows.text(remote.username || (profile ? profile.username : "")),
                    avatar_thumbnail: avatar !== "" ? avatar : avatarSource(profile ? profile.avatar_thumbnail : ""),
                    chat_type: InboxRows.text(remote.kind),
                    last_text: InboxRows.text(remote.subtitle),
                    message_type: "",
                    last_at: 0,
                    unread: 0,
                    sender_id: ""
                }
                index[chat] = added
                list.push(added)
            }
        }
        conversationRows = list
        profileHydrationLoading = false
        updateFilteredConversationModel()
        selectFirstConversationIfNeeded()
    }

    // A message stored, settled or failed in one conversation changes its preview line, time and
    // unread count: the row takes them from the store, so the list shows the text just sent
    // rather than the one before it until the next full rebuild.
    onConversationPreviewRequested: function(chatId) { refreshConversationPreview(chatId) }
    function refreshConversationPreview(chatId) {
        const chat = InboxRows.text(chatId)
        if (chat === "" || inboxAccountId <= 0)
            return
        let at = -1
        for (let i = 0; i < conversationRows.length; ++i) {
            if (conversationRows[i] && InboxRows.text(conversationRows[i].chat_id) === chat) {
                at = i
                break
            }
        }
        const stored = Accounts.personalConversations(inboxAccountId, 500, 0) || []
        if (Accounts.personalLastReadError() !== "")
            return
        let found = null
        for (let i = 0; i < stored.length; ++i) {
            if (stored[i] && InboxRows.text(stored[i].chat_id) === chat) {
                found = stored[i]
                break
            }
        }
        if (!found)
            return
        if (at < 0) {
            rebuildConversationRows()
            return
        }
        const copy = conversationRows.slice()
        const row = Object.assign({}, copy[at])
        row.last_text = found.last_text
        row.last_at = found.last_at
        row.unread = found.unread
        row.draft_text = found.draft_text
        copy[at] = row
        conversationRows = copy
    }

    function loadMoreConversations() {
        if (conversationPageLoading || !conversationHasMore || inboxAccountId <= 0)
            return
        conversationPageLoading = true
        const page = Accounts.personalConversations(inboxAccountId, 500, conversationOffset) || []
        conversationReadError = Accounts.personalLastReadError()
        if (conversationReadError !== "") {
            conversationPageLoading = false
            return
        }
        const known = ({})
        for (let i = 0; i < conversationRows.length; ++i)
            known[InboxRows.text(conversationRows[i].chat_id)] = true
        const list = conversationRows.slice()
        for (let i = 0; i < page.length; ++i) {
            const chat = InboxRows.text(page[i].chat_id)
            if (chat === "" || known[chat])
                continue
            known[chat] = true
            list.push(page[i])
        }
        conversationOffset = conversationOffset + page.length
        conversationHasMore = page.length === 500
        conversationRows = list
        conversationPageLoading = false
        updateFilteredConversationModel()
    }

    function selectFirstConversationIfNeeded() {
        if (selectedChatId !== "" || accountSwitchLoading || (inboxInitialLoading && conversationRows.length === 0))
            return
        const first = filteredConversationModel.length > 0 ? InboxRows.text(filteredConversationModel[0].chat_id) : ""
        if (first === "")
            return
        Qt.callLater(function() { // qmllint disable type
            if (conversations.selectedChatId === "")
                conversations.selectConversation(first)
        })
    }
}
