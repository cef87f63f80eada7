import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Sets the operator's password-recovery code; every check and the storage belong to Auth.
AppDialog {
    id: dialog
    defaultButton: saveButton

    title: "تنظیم کد بازیابی رمز عبور"
    dialogIcon: "auth_key"
    modal: true
    standardButtons: Dialog.NoButton
    width: Math.min(460, (parent ? parent.width : 500) - 40)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    onAboutToShow: {
        recoveryCurrentPassword.text = ""
        recoveryNewCode.text = ""
        recoveryCodeError.text = ""
    }

    function save() {
        if (Auth.configureRecoveryCode(recoveryCurrentPassword.text, recoveryNewCode.text))
            close()
        else
            recoveryCodeError.text = Auth.lastError
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 10
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        PageNote {
            text: "یک کد محرمانه و قابل نگهداری بین ۱۲ تا ۱۲۸ نویسه تعیین کنید. این کد فقط به‌صورت هش‌شده ذخیره می‌شود؛ آن را در مکانی امن نگهداری کنید."
        }
        PageNote { text: "رمز عبور فعلی حساب"; color: Theme.textColor }
        AppTextField {
            id: recoveryCurrentPassword
            objectName: "recoveryCurrentPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            maximumLength: 1024
        }
        PageNote { text: "کد بازیابی جدید"; color: Theme.textColor }
        AppTextField {
            id: recoveryNewCode
            objectName: "recoveryNewCode"
            Layout.fillWidth: true
            maximumLength: 128
            selectByMouse: true
            placeholderText: "حداقل ۱۲ نویسه"
        }
        PageNote {
            id: recoveryCodeError
            objectName: "recoveryCodeError"
            visible: text !== ""
            color: Theme.dangerText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                id: saveButton
                objectName: "recoverySaveButton"
                text: "ذخیره کد بازیابی"
                iconName: "check"
                onClicked: dialog.save()
            }
            AppButton {
                objectName: "recoveryCancelButton"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
    }
}
