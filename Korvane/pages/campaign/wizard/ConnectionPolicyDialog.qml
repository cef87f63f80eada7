import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One connection's sending policy. The fields edit the page's policy form, which the page fills
// when it opens the dialog and reads when it saves; the account registry bounds and checks the
// values, so the fields carry no limits of their own.
AppDialog {
    id: dialog

    property var page: null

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

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        DigitsField { id: policyDailyField; objectName: "policyDailyField"; key: "daily"; placeholderText: "ظرفیت روزانه" }
        DigitsField { id: policyCampaignField; objectName: "policyCampaignField"; key: "campaign"; placeholderText: "ظرفیت هر کمپین" }
        DigitsField { id: policyDelayField; objectName: "policyDelayField"; key: "delay"; placeholderText: "حداقل فاصله بین پیام\u200Cها (ثانیه)" }
        DigitsField { id: policyRestAfterField; objectName: "policyRestAfterField"; key: "restAfter"; placeholderText: "استراحت بعد از چند پیام" }
        DigitsField { id: policyRestDurationField; objectName: "policyRestDurationField"; key: "restDuration"; placeholderText: "مدت استراحت (ثانیه)" }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            FormField {
                id: policyFromField
                objectName: "policyFromField"
                key: "from"
                placeholderText: "از ساعت 00:00"
            }

            FormField {
                id: policyToField
                objectName: "policyToField"
                key: "to"
                placeholderText: "تا ساعت 23:59"
            }
        }

        DigitsField { id: policyRateMaxField; objectName: "policyRateMaxField"; key: "rateMax"; placeholderText: "حد رویداد محدودیت نرخ در روز (۰ = بدون آستانه)" }
        DigitsField { id: policyRateCooldownField; objectName: "policyRateCooldownField"; key: "rateCooldown"; placeholderText: "استراحت پس از محدودیت نرخ (ثانیه)" }
        DigitsField { id: policyRouteFailureCooldownField; objectName: "policyRouteFailureCooldownField"; key: "routeFailureCooldown"; placeholderText: "مدت کنارگذاری مسیر نامعتبر برای همین گیرنده (ثانیه)" }

        Text {
            Layout.fillWidth: true
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.WordWrap
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            color: Theme.textSecondary
            text: "Rate Limit فقط همین اتصال را موقتاً از استخر خارج می\u200Cکند؛ سایر اتصال\u200Cها مستقل ادامه می\u200Cدهند."
        }

        CheckBox {
            id: policyEnabledCheck
            objectName: "policyEnabledCheck"
            Layout.alignment: Qt.AlignLeft
            text: "اتصال در استخر Campaign فعال باشد"
            font.family: Theme.fontFamily
            checked: dialog.page !== null && dialog.page.policyForm.enabled !== false
            onToggled: dialog.setForm("enabled", checked)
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
                objectName: "policySaveButton"
                Layout.fillWidth: true
                Layout.preferredWidth: 1
                text: "ذخیره سیاست"
                iconName: "action_save"
                onClicked: dialog.page.saveConnectionPolicy()
            }
        }
    }
}
