import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Edits the store profile: the bot's texts, its theme, the opening switch and the
// card-to-card details customers pay to. Filled from the loaded profile on every open.
AppDialog {
    id: dialog
    defaultButton: saveButton

    required property ShopPageState page
    property string saveError: ""
    property string paymentValidationError: ""
    readonly property Item host: Overlay.overlay
    property alias storeNameField: storeNameField
    property alias welcomeField: storeWelcomeField
    property alias bankNameField: bankNameField
    property alias cardNumberField: cardNumberField
    property alias cardHolderField: cardHolderField
    property alias shebaNumberField: shebaNumberField
    property alias themeField: storeThemeField
    property alias enabledField: storeEnabledField

    modal: true
    width: Math.min(500, (host ? host.width : 548) - 48)
    height: Math.min(680, (host ? host.height : 728) - 48)
    dialogIcon: "shop_store"
    title: "شخصی‌سازی فروشگاه من"
    standardButtons: Dialog.NoButton
    // Only Escape or its own buttons close it: a stray click must not lose what was typed.
    closePolicy: Popup.CloseOnEscape

    onAboutToShow: {
        formScroll.contentItem.contentY = 0
        const p = page.profile
        saveError = ""
        paymentValidationError = ""
        storeNameField.text = ShopView.text(p.storeName) !== "" ? p.storeName : "فروشگاه من"
        storeWelcomeField.text = ShopView.text(p.welcomeText)
        storeAboutField.text = ShopView.text(p.aboutText)
        storeSupportField.text = ShopView.text(p.supportText)
        bankNameField.text = ShopView.text(p.bankName)
        cardNumberField.text = page.toPersianDigits(ShopView.text(p.cardNumber))
        cardHolderField.text = ShopView.text(p.cardHolder)
        shebaNumberField.text = page.toPersianDigits(ShopView.text(p.shebaNumber))
        storeThemeField.currentIndex = Math.max(0, ShopView.themeKeys.indexOf(ShopView.text(p.themeKey) !== "" ? p.themeKey : "midnight"))
        storeEnabledField.checked = page.storeEnabled
        // The bank fields' change handlers ran while filling; the message starts empty.
        paymentValidationError = ""
    }

    function validateProfileBeforeSave() {
        return ShopView.profileValidationError(storeNameField.text, bankNameField.text, cardNumberField.text,
                                               cardHolderField.text, shebaNumberField.text)
    }

    function save() {
        const theme = ShopView.themeKeys[storeThemeField.currentIndex] || "midnight"
        saveError = ""
        if (!page.storeProfileLoaded) {
            saveError = "تنظیمات فعلی فروشگاه هنوز خوانده نشده است؛ پس از بروزرسانی دوباره ذخیره کنید."
            page.setStatus(saveError, Theme.danger)
            return
        }
        paymentValidationError = validateProfileBeforeSave()
        if (paymentValidationError !== "")
            return
        const p = page.profile
        const payload = {
            storeName: storeNameField.text, welcomeText: storeWelcomeField.text, aboutText: storeAboutField.text,
            supportText: storeSupportField.text, themeKey: theme,
            currencyCode: ShopView.text(p.currencyCode) !== "" ? p.currencyCode : "IRR",
            headerImagePath: ShopView.text(p.headerImagePath), enabled: storeEnabledField.checked,
            bankName: bankNameField.text, cardHolder: cardHolderField.text,
            cardNumber: page.normalizeDigits(cardNumberField.text), shebaNumber: page.normalizeDigits(shebaNumberField.text)
        }
        const answer = Shop.saveStoreProfile(payload)
        if (answer && answer.ok === true) {
            page.storeEnabled = storeEnabledField.checked
            close()
            page.report(answer, "تنظیمات فروشگاه ذخیره شد.")
            return
        }
        saveError = answer && answer.error ? String(answer.error) : "ذخیره تنظیمات ناموفق بود."
        page.setStatus(saveError, Theme.danger)
    }

    component Caption: Label {
        font.family: Theme.fontFamily
        color: Theme.textColor
    }
    component Note: Text {
        Layout.fillWidth: true
        font.family: Theme.fontFamily
        font.pixelSize: 10
        color: Theme.textMuted
        wrapMode: Text.Wrap
    }

    ColumnLayout {
        Layout.fillWidth: true
        // As tall as the body the dialog shows (below its header): the form scrolls, the
        // buttons under it stay in view. The dialog's available height also counts the header's
        // room, which left the buttons below the body, out of the wheel's reach.
        Layout.preferredHeight: dialog.bodyRoomHeight
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        spacing: 8

        // The form scrolls inside the room the dialog leaves it (the wheel reaches it there),
        // with its bar in a lane of its own beside the fields.
        ScrollView {
            id: formScroll
            objectName: "formScroll"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumHeight: 200
            implicitHeight: 200
            clip: true
            contentWidth: availableWidth
            ScrollBar.horizontal.policy: ScrollBar.AlwaysOff
            readonly property real barRoom: ScrollBar.vertical.visible && ScrollBar.vertical.size < 1
                                            ? ScrollBar.vertical.width + 4 : 0
            ColumnLayout {
                x: formScroll.ScrollBar.vertical.x < formScroll.width / 2 ? formScroll.barRoom : 0
                width: formScroll.availableWidth - formScroll.barRoom
                spacing: 8
                Caption { text: "نام فروشگاه *" }
                AppTextField { id: storeNameField; objectName: "storeNameField"; Layout.fillWidth: true; placeholderText: "مثلاً فروشگاه دیجیتال من" }
                Caption { text: "پیام خوش‌آمدگویی" }
                AppTextField { id: storeWelcomeField; Layout.fillWidth: true; placeholderText: "به فروشگاه ما خوش آمدید" }
                Caption { text: "درباره فروشگاه" }
                AppTextArea { id: storeAboutField; Layout.fillWidth: true; Layout.preferredHeight: 76; wrapMode: TextEdit.Wrap; placeholderText: "توضیح کوتاهی درباره فروشگاه" }
                Caption { text: "متن پشتیبانی" }
                AppTextField { id: storeSupportField; Layout.fillWidth: true; placeholderText: "راه ارتباط با فروشنده" }
                Caption { text: "اطلاعات حساب کارت‌به‌کارت (توسط فروشنده)"; font.bold: true }
                Note { text: "در صورت استفاده از پرداخت کارت‌به‌کارت، نام بانک، شماره کارت و نام صاحب کارت الزامی هستند." }
                Note {
                    objectName: "unreadableBankNotice"
                    visible: text !== ""
                    text: ShopView.text(page.profile.bankNotice)
                    color: Theme.warning
                }
                AppTextField { id: bankNameField; Layout.fillWidth: true; placeholderText: "نام بانک"; onTextChanged: dialog.paymentValidationError = "" }
                AppTextField { id: cardNumberField; Layout.fillWidth: true; inputMethodHints: Qt.ImhDigitsOnly; placeholderText: "شماره کارت ۱۶ رقمی"; onTextChanged: dialog.paymentValidationError = "" }
                AppTextField { id: cardHolderField; Layout.fillWidth: true; placeholderText: "نام صاحب کارت"; onTextChanged: dialog.paymentValidationError = "" }
                AppTextField { id: shebaNumberField; Layout.fillWidth: true; placeholderText: "شماره شبا (اختیاری، با IR)"; onTextChanged: dialog.paymentValidationError = "" }
                Note { text: "در صورت ورود اطلاعات کارت، نام بانک، شماره کارت و صاحب کارت الزامی هستند. شبا اختیاری است." }
                Caption { text: "پوسته شیشه‌ای منوی ربات" }
                AppComboBox { id: storeThemeField; objectName: "storeThemeField"; Layout.fillWidth: true; model: ShopView.themeNames }
                AppCheckBox { id: storeEnabledField; text: "فروشگاه برای انتشار آماده است"; font.family: Theme.fontFamily }
                // The command set apart, so that it reads as it is typed, its slash first.
                Note {
                    objectName: "publishNote"
                    text: "پس از ذخیره، اگر ربات روبیکا متصل و در حال اجرا باشد، کاربران با دستور "
                          + PersianText.isolate("/start") + " منوی فروشگاه را دریافت می‌کنند."
                }
            }
        }

        Text {
            objectName: "profileValidationText"
            Layout.fillWidth: true
            visible: dialog.paymentValidationError !== ""
            text: dialog.paymentValidationError
            color: Theme.warning
            font.family: Theme.fontFamily
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        Text {
            objectName: "profileSaveErrorText"
            Layout.fillWidth: true
            visible: dialog.saveError !== ""
            text: dialog.saveError
            color: Theme.danger
            font.family: Theme.fontFamily
            font.pixelSize: 11
            wrapMode: Text.Wrap
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: 8
            AppButton { id: saveButton; objectName: "profileSaveButton"; text: "ذخیره تنظیمات"; iconName: "action_save"; btnColor: Theme.primary; onClicked: dialog.save() }
            AppButton { text: "انصراف"; iconName: "action_close"; btnColor: Theme.surface; onClicked: dialog.close() }
        }
    }
}
