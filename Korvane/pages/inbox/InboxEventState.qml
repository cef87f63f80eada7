import QtQuick
import Korvane

import "/Korvane/utils/InboxRows.js" as InboxRows

// What the inbox page does with the signals of `Accounts`: a change of the local store re-reads
// the open conversation or schedules one coalesced refresh; the bridge's answers end loading
// marks and fill the chat list, contacts, search results, history pages and media. Events of
// an account other than the shown one never change the page.
InboxConversationState {
    id: events

    readonly property var resourceAnswers: ["contacts_result", "group_members_result", "group_info_result",
        "banned_group_members_result", "group_admin_access_result", "group_link_result", "group_join_links_result",
        "group_default_access_result", "set_group_default_access_result", "group_join_requests_result",
        "group_admins_result", "pinned_messages_result", "group_message_read_participants_result",
        "search_messages_result", "search_messages_global_result"]
    readonly property var resourceRequests: ["group_members", "group_info", "banned_group_members",
        "group_admin_access", "group_link", "group_join_links", "group_default_access", "group_join_requests",
        "group_admins", "pinned_messages", "group_message_read_participants", "search_messages"]

    // An answer of the shown account, once the page has applied it: the components mounted on
    // the page (sends, the chat actions' search, the message actions, forwards, contacts, the
    // media viewer and saves, group administration and settings) apply the ones of their own
    // requests.
    signal accountEventApplied(string eventType, var payload)

    function parseResult(payload) { return InboxRows.parseResult(payload) }
    function firstArray(value, keys) { return InboxRows.firstArray(value, keys) }

    function onStoreChanged(accountId, scope, chatId) {
        if ((Number(accountId) || 0) !== inboxAccountId)
            return
        if (scope === "messages" || scope === "message" || scope === "history_sync" || scope === "reactions") {
            if (selectedChatId !== "" && InboxRows.text(chatId) === selectedChatId)
                reloadOpenConversation()
            if (scope === "messages" || scope === "message")
                refreshConversationPreview(chatId)
            updateFilteredConversationModel()
            return
        }
        scheduleRefresh()
    }

    function onAccountsChanged() {
        if ((Number(Accounts.selectedPersonalAccountId) || 0) !== inboxAccountId) {
            scheduleRefresh()
            return
        }
        if (inboxAccountId <= 0)
            return
        const list = Accounts.accounts()
        for (let i = 0; i < list.length; ++i) {
            if (list[i] && Number(list[i].id) === inboxAccountId) {
                if (InboxRows.text(list[i].status) !== inboxAccountStatus)
                    scheduleRefresh()
                return
            }
        }
    }

    function onAccountEvent(accountId, eventType, data) {
        if ((Number(accountId) || 0) !== inboxAccountId)
            return
        let payload = data
        if (typeof payload === "string")
            payload = InboxRows.parseResult({ resultJson: payload }) || ({})
        if (!payload || typeof payload !== "object")
            payload = ({})
        const request = InboxRows.text(payload.request)

        if (resourceAnswers.indexOf(eventType) >= 0)
            resourceLoading = false

        switch (eventType) {
        case "message":
            if (selectedChatId !== "" && InboxRows.text(payload.chatId) === selectedChatId)
                Accounts.markPersonalConversationRead(inboxAccountId, selectedChatId)
            updateFilteredConversationModel()
            break
        case "send_success":
            updateFilteredConversationModel()
            break
        case "login_success":
        case "stopped":
            updateFilteredConversationModel()
            scheduleRefresh()
            break
        default:
            break
        }

        if (eventType === "media_preview_success") {
            handleMediaPreviewSuccess(payload)
        } else if (eventType === "media_download_error") {
            const action = InboxRows.text(payload.action)
            if (action === "preview" || action === "full_preview")
                finishMediaPreview(InboxRows.text(payload.fileId), "", true, action === "full_preview")
        } else if (eventType === "avatar_result") {
            handleAvatarResult(payload)
        } else if (eventType === "request_error" && request === "avatar") {
            handleAvatarError(payload)
        } else if (eventType === "chats_result") {
            handleChatsResult(payload)
        } else if (eventType === "request_error" && request === "chats") {
            inboxInitialLoading = false
            accountSwitchLoading = false
            backgroundSyncLoading = false
            backgroundSyncMessage = ""
            chatsRequestedAccountId = 0
        } else if (eventType === "request_error" && resourceRequests.indexOf(request) >= 0) {
            resourceLoading = false
        } else if (eventType === "request_error" && request === "history") {
            handleHistoryFailure()
        } else if (eventType === "history_result") {
            handleHistoryResult(payload)
        }

        accountEventApplied(eventType, payload)
    }

    function userProfileOf(user) {
        return {
            first_name: InboxRows.text(user.first_name),
            last_name: InboxRows.text(user.last_name),
            username: InboxRows.firstText(user, ["username", "user_name", "userName"]),
            avatar_thumbnail: avatarSource(user.avatar_thumbnail !== undefined ? user.avatar_thumbnail : user.avatarThumbnail),
            type: user.type,
            is_verified: user.is_verified,
            is_deleted: user.is_deleted
        }
    }

    function handleChatsResult(payload) {
        loadedChatsAccountId = inboxAccountId
        inboxInitialLoading = false
        accountSwitchLoading = false
        backgroundSyncLoading = false
        backgroundSyncMessage = ""
        const result = InboxRows.parseResult(payload)
        const answer = result && typeof result === "object" && !Array.isArray(result) ? result : ({})

        const profiles = ({})
        const users = Array.isArray(answer.user_abs_objects) ? answer.user_abs_objects : []
        for (let i = 0; i < users.length; ++i) {
            const user = users[i]
            const guid = user ? InboxRows.firstText(user, ["object_guid", "objectGuid"]) : ""
            if (guid !== "")
                profiles[guid] = userProfileOf(user)
        }
        const myGuid = InboxRows.trimmed(answer.my_guid)
        if (myGuid !== "")
            remoteMyGuid = myGuid
        const myUsername = InboxRows.trimmed(answer.my_username)
        if (myUsername !== "")
            remoteMyUsername = myUsername
        if (myGuid !== "" && answer.my_profile && typeof answer.my_profile === "object") {
            const me = answer.my_profile
            if (remoteMyUsername === "")
                remoteMyUsername = InboxRows.firstText(me, ["username", "user_name", "userName"])
            profiles[myGuid] = {
                first_name: InboxRows.text(me.first_name !== undefined ? me.first_name : me.firstName),
                last_name: InboxRows.text(me.last_name !== undefined ? me.last_name : me.lastName),
                username: InboxRows.firstText(me, ["username", "user_name", "userName"]),
                avatar_thumbnail: avatarSource(me.avatar_thumbnail !== undefined ? me.avatar_thumbnail : me.avatarThumbnail),
                type: me.type !== undefined ? me.type : "User",
                is_verified: me.is_verified,
                is_deleted: me.is_deleted
            }
        }
        const delta = answer.delta === true
        remoteUserProfiles = delta ? Object.assign({}, remoteUserProfiles, profiles) : profiles

        if (remoteMyGuid !== "") {
            let image = answer.my_avatar_base64 !== undefined ? avatarSource(answer.my_avatar_base64) : ""
            if (image === "") {
                const entry = accountEntry(inboxAccountId)
                if (entry && isUsableCachedAvatar(entry.profile_avatar))
                    image = avatarSource(entry.profile_avatar)
            }
            if (image !== "")
                remoteAvatars = withKey(remoteAvatars, remoteMyGuid, image)
        }

        const chats = normalizeRemoteRows(InboxRows.firstArray(answer, ["chats", "chat_list", "objects", "items"]), "chat")
        remoteChats = delta ? InboxRows.mergeRemoteChats(remoteChats, chats) : chats
        scheduleRefresh()
        restartAvatarWarmup()
    }

    Connections {
        target: Accounts
        function onPersonalDataChanged(accountId, scope, chatId) { events.onStoreChanged(accountId, scope, chatId) }
        function onDataChanged() { events.onAccountsChanged() }
        function onUserAccountEvent(accountId, eventType, payload) { events.onAccountEvent(accountId, eventType, payload) }
    }

    Component.onCompleted: {
        Accounts.setPersonalInboxActive(true)
        refresh()
    }
    Component.onDestruction: Accounts.setPersonalInboxActive(false)
}
