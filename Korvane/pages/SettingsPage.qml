import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Tab 0: the operator login, background running and autorun, the bot token with its getMe
// check, clearing the remembered values, the command reference and the program's version.
// The token, its check and the engine's start belong to the window's BotStarter.
TabPage {
    id: page

    required property BotStarter starter
    required property ConfirmDialog confirmDialog
    // The recovery code, username change and commands help dialogs.
    required property PageDialogs dialogs
    property string appVersion: ""

    readonly property bool _tokenValid: tokenFormatLine.valid
    readonly property bool _checking: starter.loadingGetMe
    readonly property color _tileColor: Theme.darkMode ? Theme.primary : Theme.sidebarBg

    function _digits(value) {
        return PersianDigits.toPersianDigits(value)
    }

    // No type in the function's signature: a type named only there is not held by this
    // document, so the engine may unload it while the page still refers to it, and making the
    // page later reads the freed type. The cast in the body looks the type up when it runs.
    function _dialogs() {
        return dialogs.need() as SettingsDialogSet
    }

    // Calls the autorun or tray setter; a refused change puts the switch back.
    function applySwitch(control, setter, currentValue) {
        const wanted = control.checked
        if (setter(wanted)) {
            Toasts.success(StartupManager.statusMessage)
        } else {
            control.checked = currentValue()
            Toasts.error(StartupManager.statusMessage)
        }
    }

    // The token card brought to the top of the view, its field given the keys: where a start
    // without a token sends the operator. The toast that says why stands at the window's foot,
    // so the card is not left there beneath it. Run again while the page is still being laid
    // out, so that the card stands where it is drawn.
    function revealTokenField() {
        if (!visible || !starter.tokenFieldWanted)
            return
        const flick = contentItem as Flickable
        const top = tokenCard.mapToItem(flick.contentItem, 0, 0).y - Theme.spacingMd
        flick.contentY = Math.max(0, Math.min(top, flick.contentHeight - flick.height))
        if (!tokenField.activeFocus)
            tokenField.forceActiveFocus(Qt.OtherFocusReason)
    }

    onVisibleChanged: Qt.callLater(revealTokenField) // qmllint disable type
    Component.onCompleted: Qt.callLater(revealTokenField) // qmllint disable type
    Connections {
        target: page.starter
        function onTokenFieldWantedChanged() { Qt.callLater(page.revealTokenField) } // qmllint disable type
    }

    function clearStoredSettings() {
        confirmDialog.ask(
            "آیا از پاک کردن همه تنظیمات ذخیره‌شده مطمئن هستید؟\nتوکن، chat_idها و اندازه پنجره پاک می‌شوند.",
            "پاک کن", Theme.danger, function() { page._clearConfirmed() }, true)
    }

    function _clearConfirmed() {
        RememberedValues.clear()
        starter.token = ""
        Toasts.warning("تنظیمات پاک شد")
    }

    // Header band.
    Rectangle {
        Layout.fillWidth: true
        implicitHeight: 104
        radius: Theme.radiusLg
        color: Theme.primaryLight
        border.width: 1
        border.color: Theme.primaryLight

        RowLayout {
            anchors.fill: parent
            anchors.margins: Theme.spacingLg
            spacing: Theme.spacingMd

            Rectangle {
                Layout.preferredWidth: 58
                Layout.preferredHeight: 58
                radius: 16
                color: page._tileColor
                AppIcon { anchors.centerIn: parent; iconName: "tab_settings"; iconSize: 30; whiteIcon: true; iconColor: Theme.textOnPrimary }
            }
            Label {
                Layout.fillWidth: true
                text: "تنظیمات و پیکربندی نرم‌افزار"
                color: Theme.textColor
                font.family: Theme.fontFamily
                font.pixelSize: 18
                font.bold: true
                horizontalAlignment: Text.AlignLeft
            }
        }
    }

    Card {
        title: "حساب کاربری و امنیت"
        iconName: "auth_user"
        accentColor: Theme.primary

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            Rectangle {
                Layout.preferredWidth: 54
                Layout.preferredHeight: 54
                radius: 16
                color: page._tileColor
                AppIcon { anchors.centerIn: parent; iconName: "auth_user"; iconSize: 30; whiteIcon: true; iconColor: Theme.textOnPrimary }
            }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PageHeading { text: "مدیر سیستم"; font.pixelSize: 15 }
                PageNote {
                    objectName: "settingsUsername"
                    text: "نام کاربری: " + (Auth ? Auth.username : "")
                    color: Theme.textColor
                }
                PageNote { text: "وضعیت حساب: فعال"; color: Theme.successText }
            }
        }
        PageDivider {}
        RowLayout {
            Layout.fillWidth: true
            AppIcon { iconName: "auth_clock"; iconSize: 18; iconColor: Theme.textSecondary }
            PageNote {
                objectName: "settingsLastLogin"
                readonly property string lastLogin: Auth ? String(Auth.lastLogin || "") : ""
                text: lastLogin === "" ? "آخرین ورود: ثبت نشده" : "آخرین ورود: " + page._digits(lastLogin)
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "changePasswordButton"
                text: "تغییر رمز عبور"
                iconName: "auth_key"
                onClicked: Auth.beginPasswordChange()
            }
            AppButton {
                objectName: "logoutButton"
                text: "خروج از حساب"
                iconName: "lock_on"
                btnColor: Theme.surface
                onClicked: Auth.logout()
            }
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                objectName: "recoveryCodeButton"
                text: "تنظیم کد بازیابی رمز"
                iconName: "lock_on"
                btnColor: Theme.surface
                onClicked: page._dialogs().recoveryCode.open()
            }
            AppButton {
                objectName: "usernameChangeButton"
                text: "تغییر نام کاربری"
                iconName: "auth_user"
                btnColor: Theme.surface
                onClicked: page._dialogs().usernameChange.open()
            }
        }
    }

    Card {
        title: "اجرای پس‌زمینه و شروع خودکار"
        iconName: "action_play"

        PageNote {
            text: "رفتار Velmora هنگام ورود به ویندوز و بستن پنجره را مدیریت کنید. این تنظیمات برای حساب کاربری فعلی ویندوز ذخیره می‌شوند."
        }
        SwitchRow {
            id: autoStartRow
            switchName: "autoStartSwitch"
            title: "اجرای خودکار با ورود به ویندوز"
            note: "پس از ورود به حساب ویندوز، Velmora به‌صورت خودکار اجرا می‌شود."
            shown: StartupManager.autoStartEnabled
            allowed: StartupManager.supported
            onToggled: page.applySwitch(control, function(on) { return StartupManager.setAutoStartEnabled(on) },
                                        function() { return StartupManager.autoStartEnabled })
        }
        PageDivider {}
        SwitchRow {
            switchName: "startHiddenSwitch"
            title: "شروع مخفی در ناحیه اعلان (Tray)"
            note: "هنگام اجرای خودکار ویندوز، پنجره اصلی نمایش داده نمی‌شود و Velmora در کنار ساعت آماده استفاده خواهد بود. این گزینه فقط برای اجرای خودکار با ویندوز کاربرد دارد."
            shown: StartupManager.startHidden
            allowed: StartupManager.supported && StartupManager.trayAvailable
            onToggled: page.applySwitch(control, function(on) { return StartupManager.setStartHidden(on) },
                                        function() { return StartupManager.startHidden })
        }
        PageDivider {}
        SwitchRow {
            switchName: "minimizeToTraySwitch"
            title: "با بستن پنجره، انتقال به Tray انجام شود"
            note: "در حالت فعال، کلیک روی × فقط پنجره را مخفی می‌کند و ربات‌ها و زمان‌بندی‌ها به کار ادامه می‌دهند. برای پایان واقعی برنامه از گزینه خروج کامل در منوی آیکون Tray استفاده کنید. در حالت غیرفعال، پنجره تأیید خروج کامل نمایش داده می‌شود."
            shown: StartupManager.minimizeToTrayOnClose
            allowed: StartupManager.trayAvailable
            onToggled: page.applySwitch(control, function(on) { return StartupManager.setMinimizeToTrayOnClose(on) },
                                        function() { return StartupManager.minimizeToTrayOnClose })
        }
        PageNote {
            objectName: "startupStatusLine"
            text: PersianText.rtlParagraph(StartupManager.statusMessage)
            color: Theme.primary
            visible: StartupManager.statusMessage !== ""
        }
        // Where the program runs on another desktop than Windows, "ورود به ویندوز" is the desktop
        // login: the start at logon is an autostart entry of the user's desktop session.
        // Broken at its blanks only, so that the folder and the option stand whole as typed.
        WordWrapNote {
            objectName: "autorunPlatformNote"
            visible: StartupManager.supported && Qt.platform.os !== "windows"
            // The folder and the option stand left to right, as they are typed.
            text: "در این سیستم‌عامل، «ورود به ویندوز» همان ورود به میز کار است: شروع خودکار با فایل Velmora.desktop در پوشه autostart کاربر ("
                  + PersianText.isolate("~/.config/autostart") + ") ثبت می‌شود و شروع مخفی گزینه "
                  + PersianText.isolate("--start-hidden") + " را به همان فایل می‌افزاید."
            color: Theme.textSecondary
        }
        PageNote {
            objectName: "autorunUnsupportedWarning"
            visible: !StartupManager.supported
            text: "ثبت شروع خودکار با ویندوز در این سیستم‌عامل پشتیبانی نمی‌شود."
            color: Theme.warningText
        }
        PageNote {
            objectName: "trayUnavailableWarning"
            visible: StartupManager.supported && !StartupManager.trayAvailable
            text: "ناحیه اعلان در دسترس نیست؛ بنابراین شروع مخفی و انتقال پنجره به Tray غیرفعال هستند."
            color: Theme.warningText
        }
    }

    Card {
        id: tokenCard
        objectName: "tokenCard"
        title: "توکن ربات"
        iconName: "auth_key"
        onYChanged: Qt.callLater(page.revealTokenField) // qmllint disable type

        PageNote {
            text: "توکن دسترسی ربات را وارد کنید. مقدار واردشده به‌صورت رمزنگاری‌شده در تنظیمات برنامه ذخیره می‌شود."
        }
        AppTextField {
            id: tokenField
            objectName: "tokenField"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            placeholderText: "توکن از @BotFather"
            onTextChanged: page.starter.token = text
            // Enter runs the check, as the test button would.
            onAccepted: if (testConnectionButton.enabled) page.starter.testConnection()
            // The field keeps asking to be shown only until the operator leaves it.
            onActiveFocusChanged: if (!activeFocus) page.starter.tokenFieldWanted = false
        }
        Binding { target: tokenField; property: "text"; value: page.starter.token }
        TokenFormatLine {
            id: tokenFormatLine
            objectName: "tokenFormatLine"
            token: tokenField.text
        }
        AppButton {
            id: testConnectionButton
            objectName: "testConnectionButton"
            iconName: "action_play"
            fallbackText: "▶"
            busy: page._checking
            enabled: page._tokenValid && !page._checking
            text: page._checking ? "در حال بررسی اتصال..." : "تست اتصال (getMe)"
            onClicked: page.starter.testConnection()
        }
        PageNote {
            id: connectionResult
            objectName: "connectionResult"
            text: page.starter.connectionResult
            color: page.starter.connectionResultColor
        }
    }

    Card {
        title: "راهنما"
        iconName: "emoji_idea"
        PageNote {
            objectName: "settingsHelpNote"
            // The commands stand left to right, as they are typed in the group, whatever the
            // Persian around them.
            text: "۱. توکن را وارد کنید.\n۲. ربات را به گروه اضافه و ادمین کنید.\n۳. در BotFather گزینه «دریافت همه پیام‌ها» را فعال کنید.\n"
                  + "۴. در گروه پیام بفرستید و از تب chat_id شناسه را بگیرید.\n۵. تنظیمات مدیر را اعمال کنید.\n۶. هسته ربات را شروع کنید.\n\n"
                  + " برای تنظیم نام: در گروه " + PersianText.isolate("/setname علی")
                  + "\n برای تنظیم نام کاربری: " + PersianText.isolate("/setusername ali_2024")
        }
    }

    Card {
        title: "تنظیمات ذخیره‌شده"
        iconName: "action_save"
        PageNote {
            text: "برنامه اندازه پنجره، آخرین تب، توکن و chat_idها را ذخیره می‌کند. پاک‌سازی این بخش اطلاعات ذخیره‌شده را حذف می‌کند و قابل بازگشت خودکار نیست."
        }
        AppButton {
            objectName: "clearSettingsButton"
            text: "پاک کردن همه تنظیمات"
            iconName: "action_delete"
            btnColor: Theme.danger
            onClicked: page.clearStoredSettings()
        }
    }

    Card {
        title: "راهنمای دستورات ربات"
        iconName: "tab_messages"
        PageNote {
            text: "لیست کامل دستوراتی که ربات در گروه پشتیبانی می‌کند. برای مشاهده، روی دکمه زیر بزنید."
        }
        AppButton {
            objectName: "commandsHelpButton"
            text: "مشاهده راهنمای کامل"
            iconName: "tab_messages"
            enabled: page.dialogs.status === Loader.Ready
            onClicked: page._dialogs().commandsHelp.open()
        }
    }

    Card {
        title: "درباره برنامه"
        iconName: "app_brand"
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingMd
            AppIcon { iconName: "tab_botengine"; iconSize: 40; iconColor: Theme.primary }
            ColumnLayout {
                Layout.fillWidth: true
                spacing: 2
                PageHeading { text: "Velmora" }
                PageNote { objectName: "aboutVersion"; text: "نسخه: " + page._digits(page.appVersion) }
                PageNote { text: "Qt " + page._digits(AppController ? AppController.qtVersion : "") }
            }
        }
    }

    // A titled switch with its note; it shows the manager's value until the operator toggles it.
    component SwitchRow: RowLayout {
        id: row
        property string switchName: ""
        property string title: ""
        property string note: ""
        property bool shown: false
        property bool allowed: false
        readonly property alias control: toggle
        signal toggled()

        Layout.fillWidth: true
        spacing: Theme.spacingMd
        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2
            PageHeading { text: row.title }
            PageNote { text: row.note }
        }
        AppSwitch {
            id: toggle
            objectName: row.switchName
            checked: row.shown
            enabled: row.allowed
            onToggled: row.toggled()
        }
    }
}
