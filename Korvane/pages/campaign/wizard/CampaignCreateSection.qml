import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "CampaignWizard.js" as Wizard

// The creation wizard: basics (step 1), message with template, media and a live preview
// (step 3) and the review (step 4). Step 2 is the page's audience section. The panel keeps no
// state of its own: its three text controls edit the page's editor texts, which the page's
// editor fills and reads.
Rectangle {
    id: createSection

    // The page's state, handed over by its host.
    property CampaignPageState controller: null
    property CampaignPageState page: controller

    property alias reviewStep: reviewStep

    readonly property int step: page ? page.campaignWizardStep : 1
    readonly property bool selected: page !== null && Number(page.selectedCampaign) > 0
    readonly property bool isDraft: selected && page.selectedCampaignStatus() === "draft"
    readonly property bool editable: step === 3 && isDraft
    readonly property bool hasMedia: page !== null && String(page.campaignMediaPath) !== ""
    readonly property bool canSaveMessage: isDraft && String(page.campaignTitle).trim() !== ""
                                           && (String(page.campaignBody).trim() !== "" || hasMedia)

    objectName: "createSection"
    visible: page !== null && page.activeSection === "create"
    Layout.fillWidth: true
    Layout.minimumHeight: visible ? 320 : 0
    Layout.preferredHeight: visible ? Math.max(320, content.implicitHeight + 28) : 0
    implicitHeight: visible ? Math.max(320, content.implicitHeight + 28) : 0
    radius: Theme.radiusLg
    color: Theme.surface
    border.color: Theme.border

    onVisibleChanged: {
        console.info("[Campaign] createSection visibility:", visible,
                     "parentVisible:", parent ? parent.visible : false,
                     "height:", Math.round(height))
        focusTitleOfANewCampaign()
    }
    onStepChanged: focusTitleOfANewCampaign()

    // A new campaign starts at its title: the first step, opened for no campaign yet, takes the
    // operator's keys in the title field. Read from the page itself: when the page is handed
    // over, this section's own step and selection may not have followed it yet.
    function focusTitleOfANewCampaign() {
        if (visible && page !== null && page.campaignWizardStep === 1 && !(Number(page.selectedCampaign) > 0))
            campaignTitle.forceActiveFocus(Qt.OtherFocusReason)
    }

    // Enter in the title or the segment field presses the step's own button, when it may be pressed.
    function pressBasics() {
        if (basicsButton.visible && basicsButton.enabled)
            basicsButton.clicked()
    }

    // Step 3's save: the manager trims the texts and stores an empty segment as "all".
    function saveMessage() {
        const id = Number(page.selectedCampaign)
        const result = Campaigns.updateCampaignDraftRich(id, page.campaignTitle, page.campaignBody,
                                                         page.campaignSegment, page.campaignTemplateName,
                                                         page.campaignMediaType, page.campaignMediaPath,
                                                         page.campaignMediaCaption)
        if (!result || !result.ok) {
            page.notice = result && result.error ? String(result.error) : "ذخیره پیام ناموفق بود."
            page.noticeColor = Theme.dangerText
            return false
        }
        page.campaignEditorCampaignId = id
        page.notice = "پیام ذخیره شد؛ اکنون اطلاعات کمپین را بازبینی و تأیید کنید."
        page.noticeColor = Theme.successText
        page.reloadRequested()
        page.campaignWizardStep = 4
        page.activeSection = "create"
        return true
    }

    function templateIndex() {
        const rows = page ? page.templateRows : []
        for (let i = 0; i < (rows ? rows.length : 0); ++i) {
            if (String(rows[i].name) === String(page.campaignTemplateName))
                return i
        }
        return -1
    }

    // A picked template replaces the whole body; no entry clears a chosen template.
    function pickTemplate(index) {
        const rows = page.templateRows
        if (index < 0 || index >= rows.length)
            return
        const row = rows[index]
        page.campaignTemplateName = row.name ? String(row.name) : ""
        page.campaignBody = row.body ? String(row.body) : ""
    }

    // Text only clears the file and the caption; any other type keeps the file the operator chose.
    function pickMediaType(index) {
        page.campaignMediaType = Wizard.mediaTypes[index] || ""
        if (index === 0) {
            page.campaignMediaPath = ""
            page.campaignMediaCaption = ""
        }
    }

    ColumnLayout {
        id: content
        anchors.fill: parent
        anchors.margins: 14
        spacing: 12

        WizardStepBar {
            objectName: "wizardStepBar"
            step: createSection.step
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.preferredHeight: 62
            radius: Theme.radiusMd
            color: Theme.campaignCreateBand
            border.color: Theme.campaignCreateBandBorder

            RowLayout {
                anchors.fill: parent
                anchors.margins: 12
                spacing: 10

                Rectangle {
                    Layout.preferredWidth: 38
                    Layout.preferredHeight: 38
                    radius: 12
                    color: Theme.campaignAccentTile

                    AppIcon {
                        anchors.centerIn: parent
                        iconName: "emoji_robot"
                        iconSize: 21
                        iconColor: Theme.textOnPrimary
                    }
                }

                ColumnLayout {
                    Layout.fillWidth: true
                    spacing: 2

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: "ساخت کمپین"
                        font.family: Theme.fontFamily
                        font.pixelSize: Theme.fontLg
                        font.bold: true
                        color: Theme.textColor
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: "اطلاعات را وارد کنید و در هر مرحله نتیجه را بازبینی کنید."
                        font.family: Theme.fontFamily
                        font.pixelSize: 10
                        color: Theme.textSecondary
                        elide: Text.ElideRight
                    }
                }
            }
        }

        WizardLabel { text: "عنوان کمپین" }

        AppTextField {
            id: campaignTitle
            objectName: "campaignTitle"
            Layout.fillWidth: true
            placeholderText: "مثلاً اطلاع\u200Cرسانی تخفیف ویژه"
            enabled: createSection.step === 1 || createSection.editable
            text: createSection.page ? createSection.page.campaignTitle : ""
            onTextEdited: createSection.page.campaignTitle = text
            onAccepted: createSection.pressBasics()
        }

        WizardLabel { text: "گروه هدف" }

        AppTextField {
            id: campaignSegment
            objectName: "campaignSegment"
            Layout.fillWidth: true
            // "all", the segment of every selected contact, is the empty field: the manager
            // stores an empty segment as "all", and the key itself is no word for the operator.
            placeholderText: "خالی: همه مخاطبان انتخاب\u200Cشده"
            enabled: createSection.step === 1 || createSection.editable
            text: createSection.page && createSection.page.campaignSegment !== "all" ? createSection.page.campaignSegment : ""
            onTextEdited: createSection.page.campaignSegment = text
            onAccepted: createSection.pressBasics()
        }

        WizardLabel {
            text: "قالب پیام (اختیاری)"
            visible: createSection.step === 3
        }

        AppComboBox {
            id: campaignWizardTemplateSelect
            objectName: "campaignWizardTemplateSelect"
            Layout.fillWidth: true
            visible: createSection.step === 3
            enabled: createSection.isDraft
            model: createSection.page ? createSection.page.templateRows : []
            textRole: "name"
            currentIndex: createSection.templateIndex()
            onActivated: function(index) {
                createSection.pickTemplate(index)
                currentIndex = Qt.binding(function() { return createSection.templateIndex() })
            }
        }

        Text {
            Layout.fillWidth: true
            visible: createSection.step >= 3
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            color: Theme.campaignAccent
            font.family: Theme.fontFamily
            objectName: "campaignStepHint"
            // The message controls stay in sight at the last step, read-only: the hint names the
            // step the operator is on.
            text: createSection.step >= 4
                  ? "مرحله ۴ از ۴: متن، رسانه و تنظیمات ارسال را بازبینی کنید؛ سپس کمپین را تأیید و اجرا کنید."
                  : "مرحله ۳ از ۴: متن و رسانه پیام را آماده کنید؛ سپس تنظیمات ارسال را بازبینی کنید."
        }

        RowLayout {
            Layout.fillWidth: true
            visible: createSection.step >= 3
            spacing: Theme.spacingSm

            AppButton {
                objectName: "campaignMediaButton"
                Layout.fillWidth: false
                Layout.preferredWidth: 150
                text: createSection.hasMedia ? "تغییر رسانه" : "افزودن رسانه"
                iconName: "action_load"
                btnColor: Theme.surfaceMuted
                enabled: createSection.editable
                onClicked: createSection.page.openPageDialog("campaignMediaDialog")
            }

            AppComboBox {
                id: campaignMediaTypeSelect
                objectName: "campaignMediaTypeSelect"
                Layout.fillWidth: true
                enabled: createSection.editable
                model: Wizard.mediaTypeLabels
                currentIndex: Wizard.mediaTypeIndex(createSection.page ? createSection.page.campaignMediaType : "")
                onActivated: function(index) {
                    createSection.pickMediaType(index)
                    currentIndex = Qt.binding(function() {
                        return Wizard.mediaTypeIndex(createSection.page ? createSection.page.campaignMediaType : "")
                    })
                }
            }
        }

        Text {
            objectName: "campaignMediaLine"
            Layout.fillWidth: true
            visible: createSection.step >= 3 && createSection.hasMedia
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WrapAnywhere
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            text: createSection.page
                  ? (String(createSection.page.campaignMediaType) !== "" ? createSection.page.campaignMediaType : "رسانه")
                    + " • " + createSection.page.campaignMediaPath
                  : ""
        }

        AppTextField {
            id: campaignMediaCaptionField
            objectName: "campaignMediaCaptionField"
            Layout.fillWidth: true
            visible: createSection.step >= 3 && createSection.hasMedia
            enabled: createSection.editable
            placeholderText: "زیرنویس/توضیح رسانه (اختیاری)"
            text: createSection.page ? createSection.page.campaignMediaCaption : ""
            onTextEdited: createSection.page.campaignMediaCaption = text
        }

        WizardLabel {
            text: "متن اصلی کمپین"
            visible: createSection.step >= 3
        }

        AppTextArea {
            id: campaignBody
            objectName: "campaignBody"
            Layout.fillWidth: true
            Layout.preferredHeight: 220
            visible: createSection.step >= 3
            enabled: createSection.editable
            wrapMode: TextEdit.Wrap
            placeholderText: "متن پیام؛ متغیر نام: {{name}} (اختیاری وقتی رسانه انتخاب شده است)"
            text: createSection.page ? createSection.page.campaignBody : ""
            onTextChanged: if (createSection.page && text !== createSection.page.campaignBody) createSection.page.campaignBody = text
        }

        Rectangle {
            Layout.fillWidth: true
            visible: createSection.step >= 3
            implicitHeight: previewColumn.implicitHeight + 20
            radius: Theme.radiusMd
            color: Theme.surfaceRaised
            border.color: Theme.border

            ColumnLayout {
                id: previewColumn
                anchors.fill: parent
                anchors.margins: 10
                spacing: 6

                RowLayout {
                    Layout.fillWidth: true
                    spacing: 6

                    AppIcon {
                        iconName: "emoji_message"
                        iconSize: 18
                        iconColor: Theme.primary
                    }

                    Text {
                        Layout.fillWidth: true
                        horizontalAlignment: Text.AlignLeft
                        text: "پیش\u200Cنمایش زنده پیام"
                        font.family: Theme.fontFamily
                        font.bold: true
                        color: Theme.textColor
                    }

                    Text {
                        objectName: "campaignBodyLength"
                        text: createSection.page ? createSection.page.faNumber(String(createSection.page.campaignBody).length) + " نویسه" : ""
                        font.family: Theme.fontFamily
                        color: Theme.textSecondary
                    }
                }

                Text {
                    objectName: "campaignLivePreview"
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.WordWrap
                    color: Theme.textSecondary
                    font.family: Theme.fontFamily
                    // Read on every edit of the body: the preview follows the text being typed.
                    text: createSection.page && createSection.page.campaignBody !== undefined ? createSection.page.livePreviewMessage() : ""
                }

                Text {
                    Layout.fillWidth: true
                    horizontalAlignment: Text.AlignLeft
                    wrapMode: Text.WordWrap
                    color: Theme.textMuted
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontXs
                    text: "متغیرهای {{name}} و {name} هنگام ارسال با نام مخاطب جایگزین می\u200Cشوند."
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            visible: createSection.step >= 3
            spacing: Theme.spacingSm

            AppButton {
                objectName: "wizardBackButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: createSection.step === 4 ? "بازگشت به ویرایش پیام" : "بازگشت به مخاطبان"
                iconName: "action_chevron_right"
                btnColor: Theme.surfaceMuted
                labelColor: Theme.textColor
                onClicked: createSection.page.wizardStepRequested(createSection.step === 4 ? 3 : 2)
            }

            AppButton {
                objectName: "wizardSaveMessageButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                visible: createSection.step === 3
                text: "ذخیره پیام و ادامه به بازبینی نهایی"
                iconName: "action_save"
                enabled: createSection.canSaveMessage
                onClicked: createSection.saveMessage()
            }
        }

        AppButton {
            id: basicsButton
            objectName: "wizardBasicsButton"
            Layout.fillWidth: true
            visible: createSection.step === 1
            text: createSection.selected ? "ذخیره اطلاعات و ادامه" : "ساخت پیش\u200Cنویس و ادامه"
            iconName: "action_save"
            enabled: createSection.page !== null && String(createSection.page.campaignTitle).trim() !== ""
                     && (!createSection.selected || createSection.isDraft)
            onClicked: createSection.page.basicsSaveRequested()
        }

        WizardReviewStep {
            id: reviewStep
            objectName: "wizardReviewStep"
            Layout.fillWidth: true
            visible: createSection.step === 4
            page: createSection.page
        }
    }
}
