import QtQuick
import QtTest
import QtQuick.Controls
import Korvane

// The contact list section on the real campaign manager: pages answered by its worker thread,
// the range and paging, the page tick box, the contact cards' states and actions, the target
// group and the bulk buttons, and the contact deletions whose Cancel changes nothing.
Item {
    id: root
    width: 1100
    height: 900

    TestCase {
        id: testCase
        name: "ContactList"
        when: windowShown

        property int made: 0

        Component { id: pageComponent; WizardPage {} }
        // A line of text in its own direction, aligned as its first letter says.
        Component { id: lineComponent; Text {} }

        // 120 contacts whose names hold the tag, so that a search for it finds exactly them.
        function initTestCase() {
            for (let i = 0; i < 120; ++i) {
                const added = Campaigns.addContact("pager" + i, "", "u0pager" + i, "all", "")
                verify(added.ok, JSON.stringify(added))
            }
        }

        function makePage(filter) {
            const page = createTemporaryObject(pageComponent, root, { activeSection: "list" })
            verify(page !== null)
            page.contactFilter = filter
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }

        function load(page) {
            page.refresh()
            tryVerify(function() { return !page.contactListLoading && !page.contactGroupListLoading })
        }

        function cards(page) {
            const repeater = child(page, "contactCards")
            const list = []
            for (let i = 0; i < repeater.count; ++i)
                list.push(repeater.itemAt(i))
            return list
        }

        function test_rangeAndPaging_data() {
            return [
                { tag: "first page", page: 0, range: "نتایج ۱ تا ۵۰ از ۱۲۰", previous: false, next: true },
                { tag: "third page", page: 2, range: "نتایج ۱۰۱ تا ۱۲۰ از ۱۲۰", previous: true, next: false }
            ]
        }

        function test_rangeAndPaging(data) {
            const page = makePage("pager")
            page.contactPage = data.page
            load(page)
            compare(page.contactTotal, 120)
            compare(child(page, "contactRangeText").text, data.range)
            compare(child(page, "previousContactPageButton").enabled, data.previous)
            compare(child(page, "nextContactPageButton").enabled, data.next)
            compare(cards(page).length, data.page === 2 ? 20 : 50)
            verify(!child(page, "contactListEmpty").visible)
            compare(findChild(page, "sectionHeaderTitle") !== null, true)
        }

        function test_nothingMatches() {
            const page = makePage("no contact has this text")
            load(page)
            compare(child(page, "contactRangeText").text, "نتایج ۰ تا ۰ از ۰")
            verify(!child(page, "previousContactPageButton").enabled)
            verify(!child(page, "nextContactPageButton").enabled)
            verify(child(page, "contactListEmpty").visible)
            compare(cards(page).length, 0)
            verify(!child(page, "selectAllForCampaignButton").enabled)
            verify(!child(page, "deleteAllContactsButton").enabled)
        }

        function test_whileLoadingNoCardsShow() {
            const page = makePage("pager")
            load(page)
            verify(cards(page).length > 0)
            page.contactListLoading = true
            compare(cards(page).length, 0)
            verify(!child(page, "contactListEmpty").visible)
            verify(child(page, "contactListLoading").visible)
            verify(!child(page, "nextContactPageButton").enabled)
        }

        function test_pageTicksKeepOtherPages() {
            const page = makePage("pager")
            load(page)
            const firstPage = page.contactRows.map(function(row) { return Number(row.id) })
            page.selectedContactIds = [firstPage[0], firstPage[1]]
            child(page, "nextContactPageButton").clicked()
            tryVerify(function() { return !page.contactListLoading && page.contactPage === 1 })
            const check = child(page, "contactSelectPageCheck")
            verify(!check.checked)
            check.toggle()
            check.toggled()
            compare(page.selectedContactIds.length, 52)
            verify(check.checked)
            check.toggle()
            check.toggled()
            compare(page.selectedContactIds.length, 2)
            compare(page.selectedContactIds[0], firstPage[0])
            compare(child(page, "tickedCount").text, "۲ انتخاب\u200Cشده")
            // A new search starts from the first page without ticks.
            child(page, "contactSearchButton").clicked()
            compare(page.contactPage, 0)
            compare(page.selectedContactIds.length, 0)
        }

        function test_contactCardStates() {
            const campaign = Number(Campaigns.createCampaign("List draft", "", "all", ""))
            verify(campaign > 0)
            const plain = Campaigns.addContact("cardplain", "", "u0cardplain", "vip", "")
            const chosen = Campaigns.addContact("cardchosen", "+989121234000", "u0cardchosen", "", "")
            const blocked = Campaigns.addContact("cardblocked", "", "u0cardblocked", "", "")
            verify(Campaigns.setCampaignContactEnabled(campaign, chosen.id, true).ok)
            verify(Campaigns.unsubscribeContact(blocked.id))
            const page = makePage("card")
            page.selectedCampaign = campaign
            load(page)
            compare(page.contactTotal, 3)
            const byName = {}
            const list = cards(page)
            for (let i = 0; i < list.length; ++i)
                byName[list[i].contact.name] = list[i]
            compare(findChild(byName.cardplain, "contactNameLine").text, "cardplain  •  vip")
            compare(findChild(byName.cardplain, "contactAddressLine").text, "بدون شماره  •  u0cardplain")
            // A phone with its "+" is embedded so that the sign stays before the digits.
            compare(findChild(byName.cardchosen, "contactAddressLine").text, "\u200E+989121234000  •  u0cardchosen")
            compare(findChild(byName.cardplain, "contactPill").text, "انتخاب\u200Cنشده")
            compare(findChild(byName.cardchosen, "contactPill").text, "انتخاب\u200Cشده")
            compare(findChild(byName.cardchosen, "contactSelectButton").text, "لغو انتخاب")
            compare(findChild(byName.cardblocked, "contactPill").text, "مسدود")
            compare(findChild(byName.cardblocked, "contactStatusLine").text, "این مخاطب در فهرست مسدودشده قرار دارد.")
            verify(!findChild(byName.cardblocked, "contactSelectButton").enabled)
            verify(!findChild(byName.cardblocked, "contactUnsubscribeButton").enabled)
            verify(findChild(byName.cardblocked, "contactDeleteButton").enabled)
            verify(findChild(byName.cardplain, "contactSelectButton").enabled)

            // Selecting for the draft, then unsubscribing at once, without a question.
            findChild(byName.cardplain, "contactSelectButton").clicked()
            tryVerify(function() { return !page.contactListLoading })
            compare(Number(WizardSupport.scalar("SELECT enabled FROM campaign_audience_members WHERE campaign_id=? AND contact_id=?",
                                                [campaign, plain.id])), 1)
            const again = cards(page).filter(function(c) { return c.contact.name === "cardplain" })[0]
            findChild(again, "contactUnsubscribeButton").clicked()
            tryVerify(function() { return !page.contactListLoading })
            const after = cards(page).filter(function(c) { return c.contact.name === "cardplain" })[0]
            compare(findChild(after, "contactPill").text, "مسدود")

            // Once approved-like (not a draft), no card offers the selection.
            page.selectedCampaign = 0
            verify(!findChild(cards(page)[0], "contactSelectButton").enabled)
            verify(!child(page, "selectAllForCampaignButton").enabled)
            verify(child(page, "deleteAllContactsButton").enabled)
        }

        // The bulk buttons keep their width while the status line beside them changes, in the
        // two-column and the four-column grid: the line wraps in its share instead of taking
        // room from the buttons.
        function test_bulkButtonsKeepTheirWidthAsTheStatusChanges_data() {
            return [{ tag: "two columns", width: 1100 }, { tag: "four columns", width: 1400 }]
        }
        function test_bulkButtonsKeepTheirWidthAsTheStatusChanges(data) {
            const page = makePage("pager")
            page.width = data.width
            load(page)
            const names = ["selectAllForCampaignButton", "clearAllForCampaignButton", "deleteAllContactsButton"]
            const status = child(page, "bulkSelectionStatus")
            const texts = ["", "در حال انتخاب همه مخاطبان واجد مسیر ارسال...", "انتخاب همه انجام شد."]
            let widths = null
            for (let t = 0; t < texts.length; ++t) {
                page.bulkSelectionStatus = texts[t]
                waitForRendering(page)
                waitForRendering(page)
                const now = names.map(function(name) { return child(page, name).width })
                now.push(status.width)
                if (widths === null)
                    widths = now
                else
                    compare(now, widths, "status " + JSON.stringify(texts[t]))
            }
            // The shares are even: no button is narrower than the line beside it wants.
            for (let i = 1; i < widths.length; ++i)
                fuzzyCompare(widths[i], widths[0], 1, i < names.length ? names[i] : "status line")
        }

        function test_targetGroupMustBePicked() {
            const group = Campaigns.createContactGroup("Target list group", "", "")
            verify(group.ok, JSON.stringify(group))
            const page = makePage("pager")
            load(page)
            page.selectedContactIds = [Number(page.contactRows[0].id)]
            const combo = child(page, "contactGroupTargetCombo")
            verify(combo.count > 0)
            compare(combo.currentIndex, 0)
            compare(page.selectedContactGroupId, 0)
            verify(!child(page, "assignCheckedButton").enabled)
            verify(!child(page, "groupPhoneImportButton").enabled)
            let at = -1
            for (let i = 0; i < page.contactGroupRows.length; ++i) {
                if (Number(page.contactGroupRows[i].id) === Number(group.id))
                    at = i
            }
            verify(at >= 0)
            combo.activated(at)
            compare(page.selectedContactGroupId, Number(group.id))
            verify(child(page, "assignCheckedButton").enabled)
            child(page, "assignCheckedButton").clicked()
            compare(page.selectedContactIds.length, 0)
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contact_group_members WHERE group_id=?", [group.id])), 1)
        }

        // A group named in Latin letters reads right to left in both group choosers, its name at
        // the right and its member count after it, as a Persian name does.
        function test_groupChoosersReadRightToLeft_data() {
            return [{ tag: "target chooser", combo: "contactGroupTargetCombo", first: 0 },
                    { tag: "viewed-group filter", combo: "contactGroupViewFilter", first: 1 }]
        }

        function test_groupChoosersReadRightToLeft(data) {
            const name = "Latin named " + data.combo
            const group = Campaigns.createContactGroup(name, "", "")
            verify(group.ok, JSON.stringify(group))
            const page = makePage("pager")
            load(page)
            let at = -1
            for (let i = 0; i < page.contactGroupRows.length; ++i) {
                if (Number(page.contactGroupRows[i].id) === Number(group.id))
                    at = i
            }
            verify(at >= 0)
            const combo = child(page, data.combo)
            const entry = combo.model[data.first + at]
            compare(entry.replace(/[\u200F\u2068\u2069]/g, ""), name + " • ۰")
            // Laid out as the box lays out its text, the entry's line runs right to left.
            const line = createTemporaryObject(lineComponent, root, { text: entry, font: combo.font })
            compare(line.effectiveHorizontalAlignment, Text.AlignRight, entry)
        }

        // A click on a group's card makes it the target; until then a hint says why the import
        // waits.
        function test_aClickedGroupCardBecomesTheTarget() {
            const group = Campaigns.createContactGroup("Clicked card group", "", "")
            verify(group.ok, JSON.stringify(group))
            const page = makePage("pager")
            load(page)
            compare(page.selectedContactGroupId, 0)
            verify(child(page, "groupTargetHint").visible)
            verify(!child(page, "groupPhoneImportButton").enabled)
            let card = null
            tryVerify(function() {
                const cards = []
                const walk = function(item) {
                    if (String(item.objectName) === "contactGroupCard")
                        cards.push(item)
                    for (let i = 0; i < item.children.length; ++i)
                        walk(item.children[i])
                }
                walk(page)
                card = cards.filter(function(c) { return Number(c.modelData.id) === Number(group.id) })[0] || null
                return card !== null && card.visible && card.width > 0
            })
            verify(Frames.rendered(card, 1))
            mouseClick(card, 8, 8)
            compare(page.selectedContactGroupId, Number(group.id))
            verify(card.target)
            verify(!child(page, "groupTargetHint").visible)
            verify(child(page, "groupPhoneImportButton").enabled)

            // Without a signed-in personal account the numbers cannot be matched: said before a
            // file is picked, and no file dialog opens.
            page.personalAccountRows = []
            page.selectedAudienceAccountId = 0
            const asked = []
            const ask = function(name) { asked.push(name) }
            page.dialogRequested.connect(ask)
            const button = child(page, "groupPhoneImportButton")
            verify(Frames.rendered(button, 1))
            mouseClick(button)
            page.dialogRequested.disconnect(ask)
            compare(asked, [])
            verify(page.notice.indexOf("به یک حساب شخصی متصل نیاز دارد") >= 0, page.notice)
        }

        function test_contactDeletion() {
            const added = Campaigns.addContact("deleteme", "", "u0deleteme", "", "")
            const page = makePage("deleteme")
            load(page)
            compare(cards(page).length, 1)
            findChild(cards(page)[0], "contactDeleteButton").clicked()
            const dialog = page.deliveryDialogs.permanentContactDeleteDialog
            tryVerify(function() { return dialog.opened })
            compare(child(page, "permanentContactDeleteText").text,
                    "این مخاطب برای همیشه از فهرست کمپین و سوابق وابسته حذف می\u200Cشود.\n\nنام: deleteme\nشماره: -\nشناسه: u0deleteme\n\nاین عملیات قابل بازگشت نیست.")
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE id=?", [added.id])), 1)
            verify(page.selectedContact !== null)
            dialog.open()
            tryVerify(function() { return dialog.opened })
            dialog.accept()
            tryVerify(function() { return !dialog.visible })
            compare(page.notice, "مخاطب به\u200Cصورت کامل حذف شد.")
            compare(page.selectedContact, null)
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts WHERE id=?", [added.id])), 0)
        }

        function test_deleteAllCancelKeepsEveryContact() {
            const page = makePage("pager")
            load(page)
            const before = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts"))
            child(page, "deleteAllContactsButton").clicked()
            const dialog = page.deliveryDialogs.deleteAllContactsDialog
            tryVerify(function() { return dialog.opened })
            dialog.reject()
            tryVerify(function() { return !dialog.visible })
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts")), before)
            compare(page.notice, "")
        }

        // Every contact goes for good: the confirmation opens with Cancel focused, so that
        // Enter or Space at opening keeps the book, as Escape does.
        function test_deleteAllKeysAtOpeningKeepEveryContact_data() {
            return [
                { tag: "Enter", key: Qt.Key_Return },
                { tag: "keypad Enter", key: Qt.Key_Enter },
                { tag: "Space", key: Qt.Key_Space },
                { tag: "Escape", key: Qt.Key_Escape }
            ]
        }
        function test_deleteAllKeysAtOpeningKeepEveryContact(data) {
            const page = makePage("pager")
            load(page)
            const before = Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts"))
            child(page, "deleteAllContactsButton").clicked()
            const dialog = page.deliveryDialogs.deleteAllContactsDialog
            tryVerify(function() { return dialog.opened })
            const cancel = findChild(dialog.footer, "dialogButtonBox").standardButton(Dialog.Cancel)
            tryCompare(cancel, "activeFocus", true)
            keyClick(data.key)
            tryVerify(function() { return !dialog.visible })
            verify(!Campaigns.contactWorkBusy, "a deletion was started")
            compare(Number(WizardSupport.scalar("SELECT COUNT(*) FROM campaign_contacts")), before)
            compare(page.notice, "")
        }
}
}
