import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane
import "../utils/PersianText.js" as PersianText

// A read-only reference of the words the moderation bot understands in a group, in three tabs.
AppDialog {
    id: dialog

    property alias helpTabBar: helpTabBar

    readonly property var userCommands: [
        { cmd: "/start", desc: "شروع کار با ربات" },
        { cmd: "/help", desc: "راهنمای کامل دستورات" },
        { cmd: "/rules", desc: "مشاهده قوانین گروه" },
        { cmd: "/stats", desc: "آمار پیام‌ها و اخطارهای شما" },
        { cmd: "/setname <نام>", desc: "تنظیم نام نمایشی — مثال: /setname علی" },
        { cmd: "/setusername <نام>", desc: "تنظیم نام کاربری — مثال: /setusername ali_2024" },
        { cmd: "/setbio <متن>", desc: "تنظیم بیوگرافی (حداکثر ۲۰۰ کاراکتر)" },
        { cmd: "/id", desc: "نمایش شناسه شما و شناسه چت" },
        { cmd: "/ping", desc: "تست پاسخ‌دهی ربات" },
        { cmd: "/time", desc: "نمایش ساعت و تاریخ فعلی" },
        { cmd: "/version", desc: "نمایش نسخه ربات" },
        { cmd: "/level", desc: "نمایش سطح و XP شما" },
        { cmd: "/checkin", desc: "چک‌این روزانه برای دریافت XP" },
        { cmd: "/giveaway", desc: "نمایش قرعه‌کشی فعال" },
        { cmd: "/join", desc: "شرکت در قرعه‌کشی فعال" },
        { cmd: "/quiz", desc: "نمایش مسابقه فعال" }
    ]
    readonly property var adminCommands: [
        { cmd: "روی پیام کاربر ریپلای کنید", desc: "سپس یکی از دستورات زیر را بفرستید" },
        { cmd: "انتقال مالکیت", desc: "انتقال مالکیت گروه به کاربر ریپلای‌شده (فقط مالک)" },
        { cmd: "تعداد اخطار", desc: "نمایش تعداد اخطار کاربر ریپلای‌شده" },
        { cmd: "آمار", desc: "نمایش آمار کاربر ریپلای‌شده" },
        { cmd: "تنظیم لقب <متن>", desc: "تنظیم لقب برای کاربر — مثال: تنظیم لقب برنامه‌نویس برتر" },
        { cmd: "حذف لقب", desc: "حذف لقب کاربر" },
        { cmd: "تنظیم اصل <متن>", desc: "تنظیم اصل (second_title) برای کاربر" },
        { cmd: "حذف اصل", desc: "حذف اصل کاربر" },
        { cmd: "سخنگو روشن", desc: "فعال‌سازی سخنگو برای کاربر (فقط مالک)" },
        { cmd: "سخنگو خاموش", desc: "غیرفعال‌سازی سخنگو (فقط مالک)" }
    ]
    readonly property var persianCommands: [
        { cmd: "آمارم", desc: "نمایش آمار شما" },
        { cmd: "مقام", desc: "همان /stats" },
        { cmd: "قوانین", desc: "نمایش قوانین گروه" },
        { cmd: "لقبم", desc: "نمایش لقب شما" },
        { cmd: "اصلم", desc: "نمایش اصل شما" },
        { cmd: "بیو", desc: "نمایش بیوگرافی شما" },
        { cmd: "سطح", desc: "نمایش سطح و XP" },
        { cmd: "رنک", desc: "همان /level" },
        { cmd: "لول", desc: "همان /level" },
        { cmd: "چک‌این", desc: "چک‌این روزانه" },
        { cmd: "چکاین", desc: "همان /checkin" },
        { cmd: "روزانه", desc: "همان /checkin" },
        { cmd: "شرکت", desc: "شرکت در قرعه‌کشی" },
        { cmd: "قرعه‌کشی", desc: "نمایش قرعه‌کشی فعال" },
        { cmd: "مسابقه", desc: "نمایش مسابقه فعال" }
    ]

    title: "راهنمای دستورات ربات"
    dialogIcon: "emoji_document"
    modal: true
    width: 720
    height: 720
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape

    component HelpTab: TabButton {
        id: tab
        property string iconBase: ""
        readonly property bool selected: TabBar.tabBar ? TabBar.tabBar.currentIndex === TabBar.index : false
        font.family: Theme.fontFamily
        icon.source: (selected || Theme.darkMode ? "qrc:/icons/dark/" : "qrc:/icons/") + iconBase + ".svg"
        icon.width: 17
        icon.height: 17
        icon.color: selected ? Theme.textOnPrimary : Theme.textColor
        palette.buttonText: selected ? Theme.textOnPrimary : Theme.textColor
        // Its own label: the style paints a checked tab's text in its accent colour, which is
        // the selected tab's own fill here, and the label would vanish.
        contentItem: Item {
            implicitWidth: tabContent.implicitWidth
            implicitHeight: tabContent.implicitHeight
            Row {
                id: tabContent
                anchors.centerIn: parent
                spacing: 6
                Image {
                    anchors.verticalCenter: parent.verticalCenter
                    width: 17
                    height: 17
                    sourceSize.width: 17
                    sourceSize.height: 17
                    source: tab.icon.source
                }
                Label {
                    objectName: "helpTabLabel"
                    anchors.verticalCenter: parent.verticalCenter
                    text: tab.text.trim()
                    color: tab.selected ? Theme.textOnPrimary : Theme.textColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: tab.selected
                }
            }
        }
        background: Rectangle {
            radius: Theme.radiusSm
            color: tab.selected ? Theme.primary : Theme.surface
            border.width: 1
            border.color: tab.selected ? Theme.primary : Theme.border
        }
    }

    // One record: the command box at the start, the description beside it.
    component CommandRow: Rectangle {
        id: commandRow
        property string cmd: ""
        property string desc: ""
        property color boxColor: Theme.primaryLight
        property color inkColor: Theme.primaryText
        property bool monospace: true
        Layout.fillWidth: true
        Layout.preferredHeight: 56
        radius: Theme.radiusSm
        color: Theme.surface
        border.width: 1
        border.color: Theme.border

        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingSm
            spacing: Theme.spacingSm

            Rectangle {
                objectName: "commandBox"
                Layout.preferredWidth: 180
                Layout.maximumWidth: 180
                Layout.minimumWidth: 180
                Layout.preferredHeight: 36
                Layout.alignment: Qt.AlignVCenter
                radius: Theme.radiusSm
                color: commandRow.boxColor

                Label {
                    objectName: "commandText"
                    anchors.fill: parent
                    anchors.margins: 6
                    text: PersianText.ltrRuns(commandRow.cmd) // qmllint disable type
                    // The fixed-width face has no joined Persian letters: Persian commands
                    // ("آمار") keep the interface's face.
                    font.family: commandRow.monospace && !/[\u0600-\u06FF]/.test(commandRow.cmd)
                                 ? Theme.logFontFamily : Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    font.bold: true
                    color: commandRow.inkColor
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    elide: Text.ElideRight
                }
            }

            Label {
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                text: PersianText.ltrRuns(commandRow.desc) // qmllint disable type
                font.family: Theme.fontFamily
                font.pixelSize: Theme.fontSm
                color: Theme.textColor
                wrapMode: Text.Wrap
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    component IntroText: Label {
        Layout.fillWidth: true
        Layout.bottomMargin: Theme.spacingSm
        font.family: Theme.fontFamily
        font.pixelSize: Theme.fontSm
        color: Theme.textSecondary
        wrapMode: Text.Wrap
        horizontalAlignment: Text.AlignLeft
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: Theme.spacingSm

        TabBar {
            id: helpTabBar
            objectName: "helpTabBar"
            Layout.fillWidth: true
            spacing: Theme.spacingXs
            background: Item {}

            HelpTab { text: " کاربران"; iconBase: "emoji_group" }
            HelpTab { text: " مدیریت"; iconBase: "role_owner" }
            HelpTab { text: " فارسی"; iconBase: "emoji_globe" }
        }

        StackLayout {
            id: helpStack
            objectName: "helpStack"
            Layout.fillWidth: true
            currentIndex: helpTabBar.currentIndex

            ColumnLayout {
                objectName: "userCommandsTab"
                spacing: Theme.spacingSm
                IntroText { text: "دستورات عمومی که همه کاربران می‌توانند از آن‌ها استفاده کنند:" }
                Repeater {
                    model: dialog.userCommands
                    CommandRow {
                        required property var modelData
                        cmd: modelData.cmd
                        desc: modelData.desc
                    }
                }
                Item { Layout.preferredHeight: Theme.spacingMd }
            }

            ColumnLayout {
                objectName: "adminCommandsTab"
                spacing: Theme.spacingSm

                Rectangle {
                    Layout.fillWidth: true
                    Layout.preferredHeight: Math.max(60, notice.implicitHeight + 2 * Theme.spacingSm)
                    radius: Theme.radiusSm
                    color: Theme.warningLight
                    border.width: 1
                    border.color: Theme.warning

                    RowLayout {
                        anchors.fill: parent
                        anchors.margins: Theme.spacingSm
                        spacing: Theme.spacingSm

                        Label { Layout.preferredWidth: 18; text: "" }

                        Label {
                            id: notice
                            Layout.fillWidth: true
                            text: "این دستورات فقط توسط مالک یا کاربران ویژه اجرا می‌شوند. "
                                  + "برای اجرا، روی پیام کاربر هدف **ریپلای** کنید و دستور را بفرستید."
                            textFormat: Text.PlainText
                            font.family: Theme.fontFamily
                            font.pixelSize: Theme.fontSm
                            color: Theme.textSecondary
                            wrapMode: Text.Wrap
                            horizontalAlignment: Text.AlignLeft
                        }
                    }
                }

                Repeater {
                    model: dialog.adminCommands
                    CommandRow {
                        required property var modelData
                        cmd: modelData.cmd
                        desc: modelData.desc
                        boxColor: Theme.dangerLight
                        inkColor: Theme.dangerText
                    }
                }
                Item { Layout.preferredHeight: Theme.spacingMd }
            }

            ColumnLayout {
                objectName: "persianCommandsTab"
                spacing: Theme.spacingSm
                IntroText { text: "دستورات فارسی که بدون / و به صورت پیام معمولی فرستاده می‌شوند:" }
                Repeater {
                    model: dialog.persianCommands
                    CommandRow {
                        required property var modelData
                        cmd: modelData.cmd
                        desc: modelData.desc
                        boxColor: Theme.successLight
                        inkColor: Theme.successText
                        monospace: false
                    }
                }
                Item { Layout.preferredHeight: Theme.spacingMd }
            }
        }
    }
}
