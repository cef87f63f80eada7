import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "AccountVocabulary.js" as Vocabulary
import "../../utils/PersianText.js" as PersianText

// One registered account: avatar, name, kind and status, the policy line of a bot, the last
// error, and the buttons of what the operator can do with it now.
Card {
    id: card

    required property var row
    required property AccountsPageState page
    readonly property int accountId: Number(row.id)
    readonly property bool personal: !!row.is_user_account
    readonly property string status: String(row.status || "")
    readonly property string avatar: personal ? Vocabulary.avatarSource(row.profile_avatar) : ""
    readonly property bool busyConnecting: accountId === page.connectionBusyId
    readonly property bool busyStopping: accountId === page.disconnectBusyId

    objectName: "accountCard_" + accountId
    accentColor: personal ? Theme.primary : Theme.success
    contentSpacing: Theme.spacingSm

    RowLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        Rectangle {
            implicitWidth: 46
            implicitHeight: 46
            radius: 23
            clip: true
            color: Theme.tint(card.accentColor, 0.13)

            Image {
                objectName: "cardAvatarImage"
                anchors.fill: parent
                visible: card.avatar !== ""
                source: card.avatar
                asynchronous: true
                cache: true
                fillMode: Image.PreserveAspectCrop
            }
            AppIcon {
                objectName: "cardAvatarIcon"
                anchors.centerIn: parent
                visible: !card.personal || String(card.row.profile_avatar || "") === ""
                iconName: card.personal ? "action_user" : "action_bot"
                iconSize: 21
                iconColor: card.accentColor
            }
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Label {
                objectName: "cardName"
                Layout.fillWidth: true
                text: card.row.name ? PersianText.ltrRuns(card.row.name) : "اتصال بدون نام"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontMd
                font.bold: true
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
            Label {
                objectName: "cardKind"
                Layout.fillWidth: true
                text: (card.personal ? "حساب شخصی" : "ربات Bot API") + "  ·  شناسه " + String(card.accountId)
                color: Theme.textSecondary
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontXs
                elide: Text.ElideRight
                horizontalAlignment: Text.AlignLeft
            }
        }

        AppStatusBadge {
            objectName: "cardStatus"
            text: card.page.statusText(card.row.status)
            foregroundColor: card.page.statusColor(card.row.status)
        }

        Label {
            objectName: "cardConnection"
            Layout.fillWidth: true
            visible: card.personal
            text: card.page.authText(card.row.auth_state) + "  •  " + card.page.transportText(card.row.transport_state || "offline")
                  + (card.row.auto_connect ? "  •  اتصال خودکار روشن" : "  •  اتصال خودکار خاموش")
            color: Theme.textSecondary
            font.family: Theme.fontFamily
            font.pixelSize: Theme.fontXs
            elide: Text.ElideRight
            horizontalAlignment: Text.AlignLeft
        }
    }

    Label {
        objectName: "cardPolicy"
        Layout.fillWidth: true
        visible: !card.personal && !!card.row.policy_present
        text: card.row.policy_enabled
              ? "ظرفیت روزانه: " + card.page.faNumber(card.row.policy_daily_capacity) + "  •  کمپین: "
                + card.page.faNumber(card.row.policy_campaign_capacity) + "  •  حداقل فاصله: "
                + card.page.faNumber(card.row.policy_min_delay_seconds) + " ثانیه"
              : "سیاست ارسال این اتصال غیرفعال است"
        color: card.row.policy_enabled ? Theme.textSecondary : Theme.warningText
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    Label {
        objectName: "cardError"
        Layout.fillWidth: true
        visible: String(card.row.last_error || "") !== ""
        text: Vocabulary.failureText("", card.row.last_error)
        color: Theme.danger
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    Flow {
        // It takes the width the card is given and asks for none: a width of its own would be the
        // card's, so that each would follow the other and the cards' grid never comes to rest.
        Layout.fillWidth: true
        Layout.preferredWidth: 0
        spacing: Theme.spacingXs

        AppButton {
            objectName: "cardCampaignButton"
            visible: !card.personal
            readonly property bool chosen: card.accountId === Number(Accounts.selectedCampaignAccountId)
            text: chosen ? "فعال برای کمپین" : "انتخاب کمپین"
            iconName: "action_campaign"
            btnColor: chosen ? Theme.success : Theme.surface
            onClicked: card.page.selectCampaignAccount(card.accountId)
        }
        AppButton {
            objectName: "cardVerifyButton"
            visible: !card.personal && card.status !== "verified" && card.status !== "checking" && !card.busyConnecting
            text: "تأیید ربات"
            iconName: "action_check"
            onClicked: card.page.verifyBot(card.accountId)
        }
        AppButton {
            objectName: "cardInboxButton"
            visible: card.personal
            readonly property bool chosen: card.accountId === Number(Accounts.selectedPersonalAccountId)
            text: chosen ? "حساب منتخب" : "انتخاب حساب"
            iconName: "auth_user"
            btnColor: chosen ? Theme.success : Theme.surface
            onClicked: card.page.selectInboxAccount(card.accountId)
        }
        AppButton {
            objectName: "cardConnectButton"
            visible: card.personal && !Vocabulary.isOneOf(card.status, ["checking", "awaiting_code", "reconnecting", "stopping"])
            text: card.status === "verified" ? "بازنشانی اتصال" : card.status === "configured" ? "شروع اتصال" : "اتصال مجدد"
            iconName: "action_refresh"
            enabled: !card.busyConnecting
            onClicked: card.page.reconnectAccount(card.accountId)
        }
        AppButton {
            objectName: "cardAutoConnectButton"
            visible: card.personal
            text: card.row.auto_connect ? "اتصال خودکار: روشن" : "اتصال خودکار: خاموش"
            iconName: "action_refresh"
            btnColor: card.row.auto_connect ? Theme.success : Theme.surface
            onClicked: card.page.toggleAutoConnect(card.accountId, !card.row.auto_connect)
        }
        AppButton {
            objectName: "cardDetailsButton"
            visible: card.personal
            text: "جزئیات اتصال"
            iconName: "tab_settings"
            btnColor: Theme.surface
            onClicked: card.page.openConnectionDiagnostics(card.accountId)
        }
        AppButton {
            objectName: "cardDisconnectButton"
            visible: card.personal && (!!card.row.auto_connect || card.busyStopping
                     || Vocabulary.isOneOf(card.status, ["verified", "checking", "awaiting_code", "reconnecting", "stopping"]))
            text: card.busyStopping || card.status === "stopping" ? "در حال قطع اتصال..." : "قطع اتصال"
            iconName: "action_close"
            btnColor: Theme.warning
            enabled: !card.busyStopping && card.status !== "stopping"
            onClicked: card.page.disconnectAccount(card.accountId)
        }
        AppButton {
            objectName: "cardPolicyButton"
            visible: !card.personal
            text: "سیاست ارسال"
            iconName: "tab_settings"
            btnColor: Theme.surface
            onClicked: card.page.openPolicyDialogForAccount(card.accountId)
        }
        AppButton {
            objectName: "cardDeleteButton"
            text: "حذف"
            iconName: "action_delete"
            btnColor: Theme.danger
            onClicked: card.page.requestDeleteAccount(card.accountId, card.row.name ? String(card.row.name) : "اتصال")
        }
    }
}
