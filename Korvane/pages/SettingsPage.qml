import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the settings and bot connection page: the members the window reaches, until the page itself is built.
PagePlaceholder {
    id: page

    property alias exported_tokenField: tokenField
    property alias exported_connectionResult: connectionResult

    TextField {
        id: tokenField
        // A new token is no longer the verified one; the client takes it at once and the
        // window remembers it only in protected form.
        onTextChanged: {
            if (!page.appRoot)
                return
            const token = text.trim()
            if (token !== page.appRoot.verifiedBotToken) {
                page.appRoot.verifiedBotToken = ""
                page.appRoot.pendingStartMode = ""
                page.appRoot.pendingGetMeRequestId = ""
                page.appRoot.loadingGetMe = false
            }
            if (page.appRoot.external_ririroVez)
                page.appRoot.external_ririroVez.botToken = token
            page.appRoot.saveSettingDebounced("lastBotToken", text, page.appRoot.protectTokenForSettings)
        }
    }
    Label { id: connectionResult }
}
