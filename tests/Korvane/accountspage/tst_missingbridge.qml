import QtQuick
import QtTest
import Korvane

// A personal account registered where the bridge program was never built: the red connection
// banner names where the bridge was looked for, and it goes with the account it speaks of, not
// with another one.
AccountsPageCase {
    name: "AccountsMissingBridge"

    function init() {
        removeAllAccounts()
        verify(TestSupport.hideBridgeProgram(true), "the bridge program ended")
        openPage()
    }

    function cleanup() {
        closePage()
        verify(TestSupport.hideBridgeProgram(false))
        removeAllAccounts()
    }

    function test_bannerGoesWithItsAccount_data() {
        return [
            {tag: "the last personal account", other: "", deleted: "banner's", stays: false},
            {tag: "a personal account beside another one", other: "personal", deleted: "banner's", stays: false},
            {tag: "a bot beside it", other: "bot", deleted: "other", stays: true},
            {tag: "another personal account", other: "personal", deleted: "other", stays: true}
        ]
    }

    function test_bannerGoesWithItsAccount(data) {
        let other = 0
        if (data.other === "bot")
            other = Number(Accounts.saveBotAccount(0, "ربات کناری", BotApi.token).id)
        else if (data.other === "personal")
            other = Number(Accounts.saveUserAccount("دیگری", "+989121119998").id)
        if (data.other !== "")
            verify(other > 0, "the other account was saved")
        page.refresh()

        setText("personalNameField", "بی‌پل")
        setText("personalPhoneField", "+989121119999")
        click("registerPersonalButton")
        const id = page.currentUserAccountId
        verify(id > 0, page.notice)
        compareText(page.notice, "شروع اتصال انجام نشد؛ وضعیت Bridge و شماره تلفن را بررسی کنید.")
        const banner = item("userEventBanner")
        tryVerify(function() { return banner.visible })
        verify(colourIs(page.userEventColor, Theme.danger))
        verify(page.userEventMessage.indexOf("سرویس Tirsana اجرا نشد؛") === 0, page.userEventMessage)
        verify(page.userEventMessage.indexOf(TestSupport.hiddenBridgePath()) > 0, page.userEventMessage)
        verify(Frames.rendered(page))

        const gone = data.deleted === "other" ? other : id
        click(cardItem(gone, "cardDeleteButton"))
        const confirm = confirmDialog
        tryCompare(confirm, "opened", true)
        confirm._confirmed()
        compareText(page.notice, "اتصال حذف شد.")
        tryVerify(function() { return rowOf(gone) === null })
        tryVerify(function() { return findChild(page, "accountCard_" + gone) === null })
        verify(Frames.rendered(page))
        compare(banner.visible, data.stays)
        compare(page.userEventMessage !== "", data.stays)
    }
}
