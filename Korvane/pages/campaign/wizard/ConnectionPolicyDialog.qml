import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One connection's sending policy. The fields edit the page's policy form, which the page fills
// when it opens the dialog and reads when it saves; a number typed outside its field's range is
// refused with the range, and the account registry checks the times.
AppDialog {
    id: dialog

    required property CampaignPageState page
    // Why the typed values were not saved; the dialog stays open with them.
    property string refusal: ""

    property alias policyDailyField: policyDailyField
    property alias policyCampaignField: policyCampaignField
    property alias policyDelayField: policyDelayField
    property alias policyRestAfterField: policyRestAfterField
    property alias policyRestDurationField: policyRestDurationField
    property alias policyFromField: policyFromField
    property alias policyToField: policyToField
    property alias policyRateMaxField: policyRateMaxField
    property alias policyRateCooldownField: policyRateCooldownField
    property alias policyRouteFailureCooldownField: policyRouteFailureCooldownField
    property alias policyEnabledCheck: policyEnabledCheck

    objectName: "policyDialog"
    modal: true
    title: "سیاست ارسال اتصال"
    dialogSubtitle: "ظرفیت، فاصله ارسال و بازه فعالیت این اتصال را تنظیم کنید."
    implicitWidth: Math.min(620, page ? page.width - 48 : 620)

    // One key of the page's policy form is replaced by a new form, so that bindings see it.
    function setForm(key, value) {
        const form = Object.assign({}, page.policyForm)
        form[key] = value
        page.policyForm = form
    }

    // Saves through the page; a refusal (the dialog's own for a minimum delay below one
    // second, or the registry's) stays in the dialog with what was typed.
    function save() {
        refusal = SendingPolicy.refusal(formText("delay"))
        if (refusal !== "")
            return false
        const saved = dialog.page.savePolicyForm()
        if (!saved)
            refusal = dialog.page.notice
        return saved
    }

    onAboutToShow: refusal = ""

    function formText(key) {
        return page && page.policyForm && page.policyForm[key] !== undefined ? String(page.policyForm[key]) : ""
    }

    component FormField: AppTextField {
        property string key: ""
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        text: dialog.formText(key)
        onTextEdited: dialog.setForm(key, text)
    }

    component DigitsField: FormField {
        inputMethodHints: Qt.ImhDigitsOnly
    }

    // The name of the field under it, which stays when the field is filled.
    component Caption: Label {
        objectName: "policyFieldCaption"
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        color: Theme.textSecondary
    }

    // The refusal and the buttons stand below the scrolling fields, so that the operator sees
    // why nothing was saved and can always reach the buttons, however long the form.
    defaultButton: policySaveButton
    footer: Rectangle {
        objectName: "policyFooter"
        color: "transparent"
        implicitHeight: footerColumn.implicitHeight + 2 * Theme.spacingSm
        Keys.onReturnPressed: event => dialog._handleEnter(event)
        Keys.onEnterPressed: event => dialog._handleEnter(event)
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: dialog.dialogBorderColor
            opacity: 0.65
        }

        ColumnLayout {
            id: footerColumn
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.verticalCenter: parent.verticalCenter
            anchors.leftMargin: Theme.spacingMd
            anchors.rightMargin: Theme.spacingMd
            spacing: Theme.spacingSm

            Label {
                objectName: "policyRefusalText"
                Layout.fillWidth: true
                visible: dialog.refusal !== ""
                text: dialog.refusal
                color: Theme.dangerText
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }

            RowLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingSm

                AppButton {
                    objectName: "policyCancelButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "انصراف"
                    iconName: "action_close"
                    btnColor: Theme.surfaceMuted
                    labelColor: Theme.textColor
                    onClicked: dialog.close()
                }

                AppButton {
                    id: policySaveButton
                    objectName: "policySaveButton"
                    Layout.fillWidth: true
                    Layout.preferredWidth: 1
                    text: "ذخیره سیاست"
                    iconName: "action_save"
                    onClicked: dialog.save()
                }
            }
        }
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Caption { text: "ظرفیت روزانه" }
        DigitsField { id: policyDailyField; objectName: "policyDailyField"; key: "daily"; placeholderText: "ظرفیت روزانه" }
        Caption { text: "ظرفیت هر کمپین" }
        DigitsField { id: policyCampaignField; objectName: "policyCampaignField"; key: "campaign"; placeholderText: "ظرفیت هر کمپین" }
        Caption { text: "حداقل فاصله (ثانیه)" }
        DigitsField { id: policyDelayField; objectName: "policyDelayField"; key: "delay"; placeholderText: "حداقل فاصله بین پیام\u200Cها (ثانیه)" }
        Caption { text: "استراحت پس از چند ارسال" }
        DigitsField { id: policyRestAfterField; objectName: "policyRestAfterField"; key: "restAfter"; placeholderText: "استراحت بعد از چند پیام" }
        Caption { text: "مدت استراحت (ثانیه)" }
        DigitsField { id: policyRestDurationField; objectName: "policyRestDurationField"; key: "restDuration"; placeholderText: "مدت استراحت (ثانیه)" }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Caption { text: "شروع فعالیت (HH:mm)" }
                FormField {
                    id: policyFromField
                    objectName: "policyFromField"
                    key: "from"
                    placeholderText: "از ساعت 00:00"
                }
            }

            ColumnLayout {
                Layout.fillWidth: true
                spacing: Theme.spacingXs
                Caption { text: "پایان فعالیت (HH:mm)" }
                FormField {
                    id: policyToField
                    objectName: "policyToField"
                    key: "to"
                    placeholderText: "تا ساعت 23:59"
                }
            }
        }

        Caption { text: "حد رویداد محدودیت نرخ این اتصال در روز (۰ = بدون آستانه محلی)" }
        DigitsField { id: policyRateMaxField; objectName: "policyRateMaxField"; key: "rateMax"; placeholderText: "حد رویداد محدودیت نرخ در روز (۰ = بدون آستانه)" }
        Caption { text: "مدت کنارگذاری همین اتصال پس از محدودیت نرخ (ثانیه)" }
        DigitsField { id: policyRateCooldownField; objectName: "policyRateCooldownField"; key: "rateCooldown"; placeholderText: "استراحت پس از محدودیت نرخ (ثانیه)" }
        Caption { text: "مدت کنارگذاری مسیر نامعتبر همان اتصال برای یک گیرنده (ثانیه)" }
        DigitsField { id: policyRouteFailureCooldownField; objectName: "policyRouteFailureCooldownField"; key: "routeFailureCooldown"; placeholderText: "مدت کنارگذاری مسیر نامعتبر برای همین گیرنده (ثانیه)" }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            color: Theme.textSecondary
            text: "محدودیت نرخ فقط همین اتصال را موقتاً از استخر خارج می\u200Cکند؛ سایر اتصال\u200Cها مستقل ادامه می\u200Cدهند."
        }

        AppCheckBox {
            id: policyEnabledCheck
            objectName: "policyEnabledCheck"
            Layout.alignment: Qt.AlignLeft
            text: "اتصال در استخر کمپین فعال باشد"
            font.family: Theme.fontFamily
            checked: dialog.page !== null && dialog.page.policyForm.enabled !== false
            onToggled: dialog.setForm("enabled", checked)
        }
    }
}
