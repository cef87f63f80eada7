import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// One connection's sending policy. The page fills the fields when it opens the dialog and reads
// them when it saves; the account registry bounds and checks the values, so the fields carry no
// limits of their own.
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

    component DigitsField: AppTextField {
        Layout.fillWidth: true
        horizontalAlignment: Text.AlignLeft
        inputMethodHints: Qt.ImhDigitsOnly
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        DigitsField { id: policyDailyField; objectName: "policyDailyField"; placeholderText: "ظرفیت روزانه" }
        DigitsField { id: policyCampaignField; objectName: "policyCampaignField"; placeholderText: "ظرفیت هر کمپین" }
        DigitsField { id: policyDelayField; objectName: "policyDelayField"; placeholderText: "حداقل فاصله بین پیام\u200Cها (ثانیه)" }
        DigitsField { id: policyRestAfterField; objectName: "policyRestAfterField"; placeholderText: "استراحت بعد از چند پیام" }
        DigitsField { id: policyRestDurationField; objectName: "policyRestDurationField"; placeholderText: "مدت استراحت (ثانیه)" }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm

            AppTextField {
                id: policyFromField
                objectName: "policyFromField"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                placeholderText: "از ساعت 00:00"
            }

            AppTextField {
                id: policyToField
                objectName: "policyToField"
                Layout.fillWidth: true
                horizontalAlignment: Text.AlignLeft
                placeholderText: "تا ساعت 23:59"
            }
        }

        DigitsField { id: policyRateMaxField; objectName: "policyRateMaxField"; placeholderText: "حد رویداد محدودیت نرخ در روز (۰ = بدون آستانه)" }
        DigitsField { id: policyRateCooldownField; objectName: "policyRateCooldownField"; placeholderText: "استراحت پس از محدودیت نرخ (ثانیه)" }
        DigitsField { id: policyRouteFailureCooldownField; objectName: "policyRouteFailureCooldownField"; placeholderText: "مدت کنارگذاری مسیر نامعتبر برای همین گیرنده (ثانیه)" }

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
