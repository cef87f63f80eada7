import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Edits the sending policy of one account: campaign use, capacities, pacing, rest, active
// hours and how long the account or one of its routes is set aside after a failure. A number
// typed outside its field's range is refused with the range (the registry's refusal, and the
// dialog's own for a minimum delay below one second); the registry checks the times.
AppDialog {
    id: dialog

    required property AccountsPageState page

    // Asked by the accept button: the refusal's text, or the empty text when the values were
    // saved. A refusal keeps the dialog open with what was typed.
    property var save: null
    property string refusal: ""
    // Set when the accept button saved already, so that the acceptance saves only once.
    property bool _savedByButton: false

    signal saveRequested(var values)

    // Fills the fields from a policy answer; a missing key takes its default.
    function load(policy) {
        enabledBox.checked = !!policy.enabled
        function number(key, fallback) {
            const value = policy[key]
            return value === undefined || value === null || value === "" ? String(fallback) : String(value)
        }
        dailyField.text = number("daily_capacity", 60)
        campaignField.text = number("campaign_capacity", 60)
        minDelayField.text = number("min_delay_seconds", Accounts.defaultMinDelaySeconds)
        restAfterField.text = number("rest_after_messages", 20)
        restDurationField.text = number("rest_duration_seconds", 900)
        fromField.text = policy.active_from ? String(policy.active_from) : "00:00"
        toField.text = policy.active_to ? String(policy.active_to) : "23:59"
        rateMaxField.text = number("rate_limit_max_events", 0)
        rateCooldownField.text = number("rate_limit_cooldown_seconds", 300)
        routeCooldownField.text = number("route_failure_cooldown_seconds", 3600)
    }

    // What the fields hold as the numbers and texts the registry takes; an empty field is 0,
    // and no route cool-down at all means the hour the registry would choose.
    function values() {
        function whole(field) {
            const text = field.text.trim()
            return text === "" ? 0 : parseInt(text, 10) || 0
        }
        const route = whole(routeCooldownField)
        return {
            daily: whole(dailyField),
            campaign: whole(campaignField),
            minDelay: whole(minDelayField),
            restAfter: whole(restAfterField),
            restDuration: whole(restDurationField),
            from: fromField.text.trim(),
            to: toField.text.trim(),
            enabled: enabledBox.checked,
            rateMax: whole(rateMaxField),
            rateCooldown: whole(rateCooldownField),
            routeCooldown: route === 0 ? 3600 : route
        }
    }

    component Caption: Label {
        Layout.preferredWidth: 250
        color: Theme.textColor
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    component WholeField: AppTextField {
        Layout.fillWidth: true
        horizontalAlignment: TextInput.AlignLeft
        inputMethodHints: Qt.ImhDigitsOnly
        validator: IntValidator { bottom: 0; top: 1000000 }
    }

    title: "سیاست ارسال اتصال"
    dialogIcon: "tab_settings"
    dialogAccent: Theme.primary
    dialogSubtitle: "ظرفیت، فاصله ارسال، استراحت و ساعات فعالیت این اتصال را مستقل تنظیم کنید."
    modal: true
    width: Math.min(page.width - 40, 620)
    standardButtons: Dialog.Ok | Dialog.Cancel

    function _save() {
        const outOfRange = SendingPolicy.refusal(minDelayField.text)
        if (outOfRange !== "")
            return outOfRange
        if (typeof save !== "function") {
            saveRequested(values())
            return ""
        }
        return save(values())
    }
    acceptGuard: function() {
        // Cleared first, so that the same refusal again is shown again.
        refusal = ""
        refusal = _save()
        _savedByButton = refusal === ""
        return _savedByButton
    }
    // An acceptance that did not come through the button (Enter in a field, accept()) saves too.
    onAccepted: {
        if (!_savedByButton)
            refusal = _save()
        _savedByButton = false
    }
    onAboutToShow: {
        refusal = ""
        _savedByButton = false
    }

    // A refusal stands below the last field: the body scrolls to it when it appears, so that the
    // operator sees why nothing was saved.
    function _revealRefusal() {
        if (refusal === "" || !refusalLabel.visible)
            return
        const flick = dialog.contentItem as Flickable
        if (!flick)
            return
        const bottom = refusalLabel.mapToItem(flick.contentItem, 0, refusalLabel.height).y + Theme.spacingSm
        if (bottom > flick.contentY + flick.height)
            flick.contentY = Math.max(0, Math.min(flick.contentHeight - flick.height, bottom - flick.height))
    }
    onRefusalChanged: _revealRefusal()

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        Label {
            Layout.fillWidth: true
            text: "این تنظیمات برای کنترل ظرفیت و پایداری ارسال\u200cهای مجاز است و محدودیت\u200cهای رسمی سرویس را دور نمی\u200cزند."
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }

        AppCheckBox {
            id: enabledBox
            objectName: "policyEnabledBox"
            text: "اتصال برای اجرای کمپین فعال باشد"
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
        }

        Rectangle {
            Layout.fillWidth: true
            implicitHeight: 42
            radius: Theme.radiusSm
            color: Theme.tint(Theme.primary, 0.08)
            border.width: 1
            border.color: Theme.tint(Theme.primary, 0.18)

            Label {
                anchors.fill: parent
                anchors.margins: 10
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                text: "کنترل ظرفیت و زمان\u200cبندی"
                color: Theme.primary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                font.bold: true
            }
        }

        GridLayout {
            Layout.fillWidth: true
            columns: 2
            columnSpacing: Theme.spacingSm
            rowSpacing: Theme.spacingSm

            Caption { text: "ظرفیت روزانه" }
            WholeField { id: dailyField; objectName: "policyDailyField"; validator: IntValidator { bottom: 1; top: 1000000 } }
            Caption { text: "ظرفیت هر کمپین" }
            WholeField { id: campaignField; objectName: "policyCampaignField"; validator: IntValidator { bottom: 1; top: 1000000 } }
            Caption { text: "حداقل فاصله (ثانیه)" }
            WholeField { id: minDelayField; objectName: "policyMinDelayField"; validator: IntValidator { bottom: 1; top: 86400 } }
            Caption { text: "استراحت پس از چند ارسال" }
            WholeField { id: restAfterField; objectName: "policyRestAfterField"; validator: IntValidator { bottom: 0; top: 1000000 } }
            Caption { text: "مدت استراحت (ثانیه)" }
            WholeField { id: restDurationField; objectName: "policyRestDurationField"; validator: IntValidator { bottom: 0; top: 86400 } }
            Caption { text: "شروع فعالیت (HH:mm)" }
            AppTextField {
                id: fromField
                objectName: "policyFromField"
                Layout.fillWidth: true
                placeholderText: "00:00"
                horizontalAlignment: TextInput.AlignLeft
            }
            Caption { text: "پایان فعالیت (HH:mm)" }
            AppTextField {
                id: toField
                objectName: "policyToField"
                Layout.fillWidth: true
                placeholderText: "23:59"
                horizontalAlignment: TextInput.AlignLeft
            }
            Caption { text: "حد رویداد محدودیت نرخ این اتصال در روز (۰ = بدون آستانه محلی)" }
            WholeField {
                id: rateMaxField
                objectName: "policyRateMaxField"
                placeholderText: "0"
                validator: IntValidator { bottom: 0; top: 1000000 }
            }
            Caption { text: "مدت کنارگذاری همین اتصال پس از Rate Limit (ثانیه)" }
            WholeField {
                id: rateCooldownField
                objectName: "policyRateCooldownField"
                placeholderText: "300"
                validator: IntValidator { bottom: 0; top: 86400 }
            }
            Caption { text: "مدت کنارگذاری مسیر نامعتبر همان اتصال برای یک گیرنده (ثانیه)" }
            WholeField {
                id: routeCooldownField
                objectName: "policyRouteCooldownField"
                placeholderText: "3600"
                validator: IntValidator { bottom: 0; top: 604800 }
            }
        }

        Label {
            id: refusalLabel
            objectName: "policyRefusalText"
            onYChanged: dialog._revealRefusal()
            onHeightChanged: dialog._revealRefusal()
            Layout.fillWidth: true
            visible: dialog.refusal !== ""
            text: dialog.refusal
            color: Theme.dangerText
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontSm
            wrapMode: Text.Wrap
            horizontalAlignment: Text.AlignLeft
        }
    }
}
