import QtQuick
import Korvane

// What the window's side links between the services: the account that campaigns send through,
// the bot's live updates for the campaigns, and the services' notices shown as toasts. Made once
// by the window, whichever page shows.
QtObject {
    // Campaigns of a single-bot installation send through the bot session's client only while
    // no managed account exists.
    function applyCampaignAccountContext() {
        if (!Accounts || !Campaigns)
            return
        const selected = Number(Accounts.selectedCampaignAccountId)
        if (selected > 0) {
            Campaigns.setAccountContext(selected)
            Campaigns.setApi(Accounts.apiForAccount(selected))
        } else if (Accounts.accountCount() === 0) {
            Campaigns.setAccountContext(0)
            Campaigns.setApi(BotSession.api)
        }
    }

    Component.onCompleted: applyCampaignAccountContext()

    property Connections _updates: Connections {
        target: BotSession.engine
        function onUpdateObserved(update) {
            if (Campaigns)
                Campaigns.processIncomingUpdate(update)
        }
    }

    property Connections _accountNotices: Connections {
        target: Accounts
        function onToast(message, kind) {
            if (kind === "success")
                Toasts.success(message)
            else if (kind === "error")
                Toasts.error(message)
            else if (kind === "warning")
                Toasts.warning(message)
            else
                Toasts.info(message)
        }
    }

    // Campaigns the last run left sending were paused at this start: said once here, and on
    // the campaign page when it opens.
    property Connections _recovered: Connections {
        target: Campaigns
        function onInterruptedCampaignsRecovered(message) {
            Toasts.warning(message)
        }
    }
}
