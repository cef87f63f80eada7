import QtQuick
import QtTest
import Korvane

// The wizard's basics and message steps on the real campaign manager: what each step accepts,
// what its controls show and what a refused save leaves.
Item {
    id: root
    width: 1100
    height: 900

    TestCase {
        id: testCase
        name: "WizardSteps"
        when: windowShown

        Component { id: pageComponent; WizardPage {} }

        function makePage() {
            const page = createTemporaryObject(pageComponent, root)
            verify(page !== null)
            return page
        }

        function child(page, name) {
            const item = findChild(page, name)
            verify(item !== null, name)
            return item
        }

        // A draft made through step 1 with one selected contact, moved on to the message step.
        function draftAtMessageStep(page, title) {
            page.campaignTitle = title
            child(page, "wizardBasicsButton").clicked()
            const id = Number(page.selectedCampaign)
            verify(id > 0)
            const contact = Campaigns.addContact("Reader " + title, "", "u0" + title.replace(/\W/g, "") + "x", "all", "")
            verify(contact.ok, JSON.stringify(contact))
            verify(Campaigns.setCampaignContactEnabled(id, contact.id, true).ok)
            verify(page.goCampaignWizardStep(3))
            return id
        }

        function test_basicsStep_data() {
            return [
                { tag: "empty title", title: "", enabled: false },
                { tag: "only spaces", title: "   ", enabled: false },
                { tag: "a title", title: "Spring sale", enabled: true }
            ]
        }

        function test_basicsStep(data) {
            const page = makePage()
            const button = child(page, "wizardBasicsButton")
            compare(button.text, "ساخت پیش\u200Cنویس و ادامه")
            compare(page.campaignSegment, "all")
            // The segment of every contact is the empty field, not its key; a typed one shows.
            const segment = child(page, "campaignSegment")
            compare(segment.text, "")
            verify(!/[A-Za-z]/.test(segment.placeholderText), segment.placeholderText)
            page.campaignSegment = "vip"
            compare(segment.text, "vip")
            page.campaignSegment = "all"
            verify(!child(page, "campaignBody").visible)
            page.campaignTitle = data.title
            compare(button.enabled, data.enabled)
        }

        // Typed and sent with Enter from either field of the step, as a person fills a form.
        function test_basicsByEnter_data() {
            return [
                { tag: "title, return", field: "campaignTitle", title: "Winter", key: Qt.Key_Return, made: true },
                { tag: "segment, keypad enter", field: "campaignSegment", title: "Winter", key: Qt.Key_Enter, made: true },
                { tag: "empty title", field: "campaignTitle", title: "", key: Qt.Key_Return, made: false },
            ]
        }

        function test_basicsByEnter(data) {
            const page = makePage()
            verify(Frames.rendered(page))
            const title = child(page, "campaignTitle")
            mouseClick(title)
            verify(title.activeFocus)
            for (let i = 0; i < data.title.length; ++i)
                keyClick(data.title[i])
            compare(page.campaignTitle, data.title)
            const field = child(page, data.field)
            mouseClick(field)
            verify(field.activeFocus)
            keyClick(data.key)
            if (data.made) {
                tryVerify(function() { return Number(page.selectedCampaign) > 0 })
                compare(page.campaignWizardStep, 2)
                compare(Campaigns.campaignDetails(Number(page.selectedCampaign)).title, data.title)
            } else {
                compare(Number(page.selectedCampaign) > 0, false)
                compare(page.campaignWizardStep, 1)
            }
        }

        // The wizard opened for a new campaign takes the title as it is typed, with no click.
        function test_newCampaignIsTypedAtOnce() {
            const page = createTemporaryObject(pageComponent, root, { activeSection: "overview" })
            verify(page !== null)
            verify(Frames.rendered(page))
            page.activeSection = "create"
            verify(Frames.rendered(page))
            verify(child(page, "campaignTitle").activeFocus)
            keyClick("N")
            keyClick("e")
            keyClick("w")
            compare(page.campaignTitle, "New")
            keyClick(Qt.Key_Return)
            tryVerify(function() { return Number(page.selectedCampaign) > 0 })
            compare(Campaigns.campaignDetails(Number(page.selectedCampaign)).title, "New")

            // A saved draft opened again at its message step keeps the keys where they were.
            page.activeSection = "overview"
            verify(Frames.rendered(page))
            page.forceActiveFocus()
            page.campaignWizardStep = 3
            page.activeSection = "create"
            verify(Frames.rendered(page))
            verify(!child(page, "campaignTitle").activeFocus)
        }

        function test_basicsCreateTheDraftAndMoveToTheAudience() {
            const page = makePage()
            page.campaignTitle = "Autumn"
            page.campaignSegment = "vip"
            child(page, "wizardBasicsButton").clicked()
            const id = Number(page.selectedCampaign)
            verify(id > 0)
            compare(page.campaignWizardStep, 2)
            compare(page.activeSection, "audience")
            const details = Campaigns.campaignDetails(id)
            compare(details.status, "draft")
            compare(details.title, "Autumn")
            compare(details.segment, "vip")
            page.activeSection = "create"
            verify(Frames.rendered(page))
            compare(child(page, "wizardBasicsButton").visible, false)
        }

        function test_messageStepSaveRules_data() {
            return [
                { tag: "blank body, no media", body: "   ", media: "", enabled: false },
                { tag: "a body", body: "سلام {{name}}", media: "", enabled: true },
                { tag: "a file and no body", body: "", media: "file", enabled: true }
            ]
        }

        function test_messageStepSaveRules(data) {
            const page = makePage()
            draftAtMessageStep(page, "Rules " + data.tag)
            page.campaignBody = data.body
            if (data.media === "file")
                page.campaignMediaPath = WizardSupport.writeFile("poster.png", "png")
            compare(child(page, "wizardSaveMessageButton").enabled, data.enabled)
        }

        function test_characterCountAndPreview() {
            const page = makePage()
            draftAtMessageStep(page, "Count")
            page.campaignBody = "   "
            compare(child(page, "campaignBodyLength").text, "۳ نویسه")
            page.campaignBody = "Hi {{name}} and {name}"
            compare(child(page, "campaignLivePreview").text, "Hi مخاطب نمونه and مخاطب نمونه")
        }

        function test_templateReplacesTheBody() {
            const page = makePage()
            const saved = Campaigns.saveTemplate(0, "Welcome wizard", "خوش آمدید {name}")
            verify(saved.ok, JSON.stringify(saved))
            draftAtMessageStep(page, "Template")
            page.templateRows = JSON.parse(Campaigns.templatesJson())
            const select = child(page, "campaignWizardTemplateSelect")
            compare(select.currentIndex, -1)
            page.campaignBody = "edited by hand"
            let index = -1
            for (let i = 0; i < page.templateRows.length; ++i) {
                if (page.templateRows[i].name === "Welcome wizard")
                    index = i
            }
            verify(index >= 0)
            select.activated(index)
            compare(page.campaignTemplateName, "Welcome wizard")
            compare(page.campaignBody, "خوش آمدید {name}")
            compare(select.currentIndex, index)
            page.campaignTemplateName = "no such template"
            compare(select.currentIndex, -1)
        }

        function test_mediaTypeChoice() {
            const page = makePage()
            draftAtMessageStep(page, "Media")
            const typeSelect = child(page, "campaignMediaTypeSelect")
            page.campaignMediaPath = WizardSupport.writeFile("clip.mp4", "mp4")
            page.campaignMediaType = "Video"
            page.campaignMediaCaption = "caption"
            compare(typeSelect.currentIndex, 2)
            verify(child(page, "campaignMediaCaptionField").visible)
            typeSelect.activated(0)
            compare(page.campaignMediaType, "")
            compare(page.campaignMediaPath, "")
            compare(page.campaignMediaCaption, "")
            verify(!child(page, "campaignMediaCaptionField").visible)
            // A voice type without its file is the manager's to refuse; the step stays.
            typeSelect.activated(4)
            compare(page.campaignMediaType, "Voice")
            verify(!child(page, "campaignMediaCaptionField").visible)
            page.campaignBody = "a body"
            child(page, "wizardSaveMessageButton").clicked()
            compare(page.notice, "نوع و مسیر رسانه باید هم\u200Cزمان تعیین شوند.")
            compare(page.noticeColor, Theme.dangerText)
            compare(page.campaignWizardStep, 3)
            compare(page.campaignMediaType, "Voice")
            compare(page.campaignBody, "a body")
        }

        function test_mediaChooserGuessesTheType_data() {
            return [
                { tag: "upper-case JPG", name: "Photo.JPG", type: "Image" },
                { tag: "gif", name: "dance.gif", type: "Gif" },
                { tag: "upper-case MP4", name: "CLIP.MP4", type: "Video" },
                { tag: "m4a", name: "song.m4a", type: "Music" },
                { tag: "unknown", name: "paper.pdf", type: "File" },
                { tag: "no extension", name: "README", type: "File" }
            ]
        }

        function test_mediaChooserGuessesTheType(data) {
            const page = makePage()
            page.campaignMediaCaption = "kept"
            page.campaignMediaDialog.acceptFile("file:///tmp/" + data.name)
            compare(page.campaignMediaPath, "/tmp/" + data.name)
            compare(page.campaignMediaType, data.type)
            compare(page.campaignMediaCaption, "kept")
            compare(page.notice, "رسانه انتخاب شد؛ نوع آن را در صورت نیاز بازبینی کنید.")
            page.campaignMediaDialog.acceptFile("")
            compare(page.notice, "مسیر فایل رسانه قابل تشخیص نیست.")
            compare(page.campaignMediaPath, "/tmp/" + data.name)
        }

        function test_savedMessageEndsAtTheReview() {
            const page = makePage()
            const id = draftAtMessageStep(page, "Saved")
            page.campaignBody = "  سلام {{name}}  "
            page.campaignPreflightReady = true
            child(page, "wizardSaveMessageButton").clicked()
            compare(page.campaignWizardStep, 4)
            compare(page.activeSection, "create")
            compare(page.campaignEditorCampaignId, id)
            compare(page.campaignPreflightReady, false)
            compare(page.notice, "پیام ذخیره شد؛ اکنون اطلاعات کمپین را بازبینی و تأیید کنید.")
            compare(Campaigns.campaignDetails(id).body, "سلام {{name}}")
            // At the review the message is shown but cannot be edited.
            verify(child(page, "campaignBody").visible)
            verify(!child(page, "campaignBody").enabled)
            verify(!child(page, "campaignTitle").enabled)
            verify(!child(page, "campaignMediaTypeSelect").enabled)
            compare(child(page, "wizardBackButton").text, "بازگشت به ویرایش پیام")
            // The hint counts the step the operator is on.
            verify(child(page, "campaignStepHint").text.indexOf("مرحله ۴ از ۴") === 0, child(page, "campaignStepHint").text)
            verify(!child(page, "wizardSaveMessageButton").visible)
            verify(!child(page, "approveButton").enabled)
        }
    }
}
