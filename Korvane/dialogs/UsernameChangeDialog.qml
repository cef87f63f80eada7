import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// Changes the operator login's user name; every check and the storage belong to Auth.
AppDialog {
    id: dialog
    defaultButton: saveButton

    title: "تغییر نام کاربری"
    dialogIcon: "auth_user"
    modal: true
    standardButtons: Dialog.NoButton
    width: Math.min(440, (parent ? parent.width : 480) - 40)
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    onAboutToShow: {
        usernameCurrentPassword.text = ""
        usernameNewValue.text = Auth.username
        usernameDialogError.text = ""
    }

    function save() {
        if (Auth.changeUsername(usernameCurrentPassword.text, usernameNewValue.text))
            close()
        else
            usernameDialogError.text = Auth.lastError
    }

    ColumnLayout {
        Layout.fillWidth: true
        spacing: 12
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true

        PageNote { text: "برای تغییر نام کاربری، رمز عبور فعلی را وارد کنید." }
        PageNote { text: "رمز عبور فعلی"; color: Theme.textColor }
        AppTextField {
            id: usernameCurrentPassword
            objectName: "usernameCurrentPassword"
            Layout.fillWidth: true
            echoMode: TextInput.Password
            maximumLength: 1024
            placeholderText: "رمز عبور فعلی"
        }
        PageNote { text: "نام کاربری جدید"; color: Theme.textColor }
        AppTextField {
            id: usernameNewValue
            objectName: "usernameNewValue"
            Layout.fillWidth: true
            maximumLength: 32
            placeholderText: "۳ تا ۳۲ نویسه انگلیسی"
        }
        PageNote {
            id: usernameDialogError
            objectName: "usernameDialogError"
            visible: text !== ""
            color: Theme.dangerText
        }
        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacingSm
            AppButton {
                id: saveButton
                objectName: "usernameSaveButton"
                text: "ذخیره تغییرات"
                iconName: "check"
                onClicked: dialog.save()
            }
            AppButton {
                objectName: "usernameCancelButton"
                text: "انصراف"
                iconName: "close"
                btnColor: Theme.surface
                onClicked: dialog.close()
            }
        }
    }
}
