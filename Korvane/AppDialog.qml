import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import "utils/KeyPress.js" as KeyPress

// The frame of every dialog: a header with icon, title, subtitle and close button that also
// moves the dialog, a scrolling body, and a footer with the standard buttons when there are any.
// It always lives on the window's overlay layer: dialogs are declared inside scrolling pages and
// would otherwise move with the page and could leave the screen.
Dialog {
    id: dialog

    property string dialogIcon: "emoji_info"
    property color dialogAccent: Theme.primary
    property string dialogSubtitle: ""
    property color dialogTextColor: Theme.textColor
    property color dialogSecondaryTextColor: Theme.textSecondary
    property color dialogMutedColor: Theme.textMuted
    property color dialogBorderColor: Theme.border
    property color dialogIconBackgroundColor: Theme.tint(dialogAccent, Theme.darkMode ? 0.22 : 0.12)
    property point dragStartPosition: Qt.point(0, 0)
    property bool userPositioned: false
    // An editor's check before its accept button closes it: a function answering true to let
    // the dialog accept, false to keep it open with what was typed (null: always accept).
    property var acceptGuard: null
    // The tallest the body grows before it scrolls.
    property real bodyMaxHeight: 420
    // The body's least height; a dialog of a field or two and its buttons takes what they need.
    property real bodyMinHeight: 140
    // For a body with a part that takes the height the dialog has (a list, in a dialog sized to
    // its window): the body is at least as tall as its visible part, so that the part's
    // Layout.fillHeight takes what the other rows leave.
    property bool bodyFillsHeight: false
    // The button that Enter presses from a field (or from anything that does not take Enter
    // itself) and that takes the focus at opening when the body has no field. Unset: the
    // footer's accepting button (Ok, Save, Yes, ...), or Close when that is the only way out;
    // never Cancel or No.
    property Item defaultButton: null
    // What takes the focus at opening; unset: the body's first field, else the default button.
    property Item initialFocusItem: null
    // For a confirmation that cannot be undone: it opens with its refusing button (Cancel, No)
    // focused, so that a hasty Enter changes nothing; the operator moves to the accepting button
    // on purpose. Escape still cancels.
    property bool safeChoiceFocused: false
    // The refusing button of a dialog whose buttons are its own rather than the footer's; unset:
    // the footer's Cancel, No, Abort or Close.
    property Item refusingButton: null
    // Stands at the window's lower edge instead of its centre, leaving a progress shown beneath
    // it readable above.
    property bool standsLow: false
    // The height the body's content has in view: the body less the focus rings' room around it.
    readonly property real bodyRoomHeight: Math.max(0, dialogFlickable.height - 2 * dialogFlickable.ringRoom)
    default property alias content: dialogContentColumn.data
    property alias dialogBody: dialogContentColumn.data

    parent: Overlay.overlay
    z: 10000
    palette.button: Theme.buttonNeutral
    palette.buttonText: Theme.textColor
    // The body's clipping view stands the focus ring's room further out than the content, so
    // that the ring of a control at the body's edge shows whole (see ringRoom below).
    padding: Theme.spacingMd - Theme.focusRingOutset
    // The gap under the header that the style's dialog leaves (20), by the same room less.
    topPadding: 20 - Theme.focusRingOutset
    // The dialog takes the keyboard while open, so that keys reach its fields and buttons
    // rather than the page beneath.
    focus: true

    // Shrinks the dialog to fit its parent, then centres it unless the operator moved it.
    function constrainToViewport() {
        if (!parent)
            return
        const maxWidth = Math.max(320, parent.width * 0.92)
        const maxHeight = Math.max(280, parent.height * 0.82)
        if (width > maxWidth)
            width = maxWidth
        if (height > maxHeight)
            height = maxHeight
        if (!userPositioned)
            centerInViewport()
    }

    function centerInViewport() {
        if (!parent)
            return
        x = Math.max(0, Math.round((parent.width - width) / 2))
        y = Math.max(0, Math.round(standsLow ? parent.height - height - Theme.spacingMd : (parent.height - height) / 2))
    }

    // Qt's translations name the standard buttons in Persian; a button they leave in English
    // (no translation installed, or one Qt has none for) gets the program's own text.
    readonly property var _persianButtonTexts: [
        [Dialog.Ok, "تأیید"], [Dialog.Cancel, "انصراف"], [Dialog.Yes, "بله"], [Dialog.No, "خیر"],
        [Dialog.Close, "بستن"], [Dialog.Save, "ذخیره"], [Dialog.Open, "بازکردن"], [Dialog.Apply, "اعمال"],
        [Dialog.Discard, "دورانداختن"], [Dialog.Reset, "بازنشانی"], [Dialog.Retry, "تلاش دوباره"],
        [Dialog.Ignore, "نادیده گرفتن"], [Dialog.Abort, "لغو"], [Dialog.Help, "راهنما"]
    ]

    function _namePersianButtons() {
        for (let i = 0; i < _persianButtonTexts.length; ++i) {
            const button = dialogButtonBox.standardButton(_persianButtonTexts[i][0])
            if (button && !/[\u0600-\u06FF]/.test(button.text))
                button.text = _persianButtonTexts[i][1]
        }
    }

    onStandardButtonsChanged: Qt.callLater(_namePersianButtons) // qmllint disable type
    Component.onCompleted: _namePersianButtons()

    function _constrainAfterOpening() {
        constrainToViewport()
    }

    // The footer button that accepts, in the order a person expects Enter to choose.
    readonly property var _acceptingButtons: [Dialog.Ok, Dialog.Save, Dialog.Yes, Dialog.Open, Dialog.SaveAll,
                                              Dialog.YesToAll, Dialog.Apply, Dialog.Retry, Dialog.Close]

    function _usable(item) {
        return !!item && item.visible && item.enabled
    }

    function defaultAction() {
        if (_usable(defaultButton))
            return defaultButton
        for (let i = 0; i < _acceptingButtons.length; ++i) {
            const button = dialogButtonBox.standardButton(_acceptingButtons[i])
            if (_usable(button))
                return button
        }
        return null
    }

    // A control that takes a value typed or chosen: the first of them in the body gets the
    // focus when the dialog opens.
    function _isField(item) {
        if (!item || item.activeFocusOnTab !== true)
            return false
        if (item.readOnly === true)
            return false
        return typeof item.cursorPosition === "number" || typeof item.currentIndex === "number"
               || (typeof item.value === "number" && typeof item.stepSize === "number")
    }

    function _firstField(item) {
        if (!item || !item.visible || !item.enabled)
            return null
        if (_isField(item))
            return item
        const children = item.children
        for (let i = 0; i < children.length; ++i) {
            const found = _firstField(children[i])
            if (found)
                return found
        }
        return null
    }

    // The default button that a dialog without a field gives the focus at opening: while it
    // keeps it, the body stays at its top, where a person starts reading, though the button
    // stands further down.
    property Item _focusedAtOpening: null

    function _refusingButton() {
        if (_usable(refusingButton))
            return refusingButton
        const refusing = [Dialog.Cancel, Dialog.No, Dialog.Abort, Dialog.Close]
        for (let i = 0; i < refusing.length; ++i) {
            const button = dialogButtonBox.standardButton(refusing[i])
            if (_usable(button))
                return button
        }
        return null
    }

    function focusFirstControl() {
        const field = _usable(initialFocusItem) ? initialFocusItem : _firstField(dialogContentColumn)
        const target = field || (safeChoiceFocused && _refusingButton()) || defaultAction()
        _focusedAtOpening = field ? null : target
        if (target) {
            // A dialog opened again gives its last focused control the focus back with the
            // popup's reason, which shows no ring; given anew, it shows it as at the first opening.
            if (target.activeFocus)
                dialogFlickable.forceActiveFocus()
            target.forceActiveFocus(Qt.TabFocusReason)
        } else {
            dialogFlickable.forceActiveFocus()
        }
    }

    // A push button (not a check box or switch) takes Enter as a press of itself.
    function _isPushButton(item) {
        return !!item && typeof item.clicked === "function" && item.checkable === false
               && typeof item.autoRepeat === "boolean"
    }

    // A part of the body that saves on a button of its own (a row of a settings view with several
    // such rows) names it in a property enterButton: Enter from a control inside that part
    // presses it instead of the dialog's default button.
    function _sectionButton(item) {
        for (let p = item; p && p !== dialogContentColumn; p = p.parent) {
            const button = p["enterButton"]
            if (button !== undefined && button !== null)
                return _usable(button) ? button : null
        }
        return null
    }

    // Enter (or Ctrl+Enter from a multi-line field, whose plain Enter makes a new line) presses
    // the focused push button, else the default button; a field that runs its own action on
    // Enter says so with ownsEnter.
    function _handleEnter(event) {
        // A field's own action on Enter may have closed the dialog already: its accept button
        // must not be pressed a second time behind it.
        if (!opened) {
            event.accepted = true
            return
        }
        const focused = dialogFlickable.Window.activeFocusItem
        if (focused && focused.ownsEnter === true) { // qmllint disable type
            event.accepted = false
            return
        }
        const target = _isPushButton(focused)
                       ? focused
                       : (_sectionButton(focused) || (safeChoiceFocused ? _refusingButton() : defaultAction()))
        if (target) {
            KeyPress.commitTypedValue(focused)
            KeyPress.pressButton(target, event)
        } else {
            event.accepted = false
        }
    }

    // Scrolls the view as little as it takes to show the item whole.
    function _revealIn(view, item) {
        const top = item.mapToItem(view.contentItem, 0, 0).y
        const bottom = top + item.height
        if (top < view.contentY)
            view.contentY = Math.max(view.originY, top - Theme.spacingSm)
        else if (bottom > view.contentY + view.height)
            view.contentY = Math.min(Math.max(view.originY, view.originY + view.contentHeight - view.height),
                                     bottom - view.height + Theme.spacingSm)
    }

    // The body scrolls to the control that takes the focus (Tab through a long form), and so does
    // a form that scrolls inside the body, from the innermost view out.
    function _revealFocused() {
        const focused = dialogFlickable.Window.activeFocusItem
        if (!opened || !focused)
            return
        let inside = false
        for (let p = focused.parent; p; p = p.parent)
            if (p === dialogContentColumn)
                inside = true
        if (!inside)
            return
        // The button keeps the place it had at opening also when the focus comes back to it
        // (it was disabled for a moment, or the dialog's frame had the keys); another control
        // of the body ends that.
        if (focused === _focusedAtOpening)
            return
        _focusedAtOpening = null
        for (let p = focused.parent; p && p !== dialogContentColumn; p = p.parent)
            if (p instanceof Flickable)
                _revealIn(p, focused)
        _revealIn(dialogFlickable, focused)
    }

    Connections {
        target: dialog.opened ? dialogFlickable.Window.window : null
        ignoreUnknownSignals: true
        function onActiveFocusItemChanged() { dialog._revealFocused() }
    }

    function _moveBy(dx, dy) {
        if (!parent)
            return
        const maxX = Math.max(0, parent.width - width)
        const maxY = Math.max(0, parent.height - height)
        x = Math.min(Math.max(dragStartPosition.x + dx, 0), maxX)
        y = Math.min(Math.max(dragStartPosition.y + dy, 0), maxY)
    }

    // Every opening starts at the top of the body, where its first field is, and in its place
    // from the first frame it is drawn in (the opening's own pass below follows the laid-out size).
    onAboutToShow: {
        dialogFlickable.contentY = 0
        userPositioned = false
        constrainToViewport()
    }
    onOpened: {
        userPositioned = false
        focusFirstControl()
        // Requested on its own so that it is not merged with the other deferred steps.
        Qt.callLater(_constrainAfterOpening) // qmllint disable type
    }
    onAvailableWidthChanged: if (opened) Qt.callLater(constrainToViewport) // qmllint disable type
    onAvailableHeightChanged: if (opened) Qt.callLater(constrainToViewport) // qmllint disable type
    // At once, also before and while it opens: its size follows its body, which is laid out only
    // as the frame is prepared once it shows (or set as it is about to show), and the frames of
    // the opening already draw it centred at that size.
    onWidthChanged: if (!userPositioned) centerInViewport()
    onHeightChanged: if (!userPositioned) centerInViewport()
    // Back to the centre once nothing is shown beneath it, and down again when something is.
    onStandsLowChanged: if (opened && !userPositioned) Qt.callLater(centerInViewport) // qmllint disable type

    background: DialogBackground {}

    header: Rectangle {
        id: headerBar
        objectName: "dialogHeader"
        color: "transparent"
        Keys.onReturnPressed: event => dialog._handleEnter(event)
        Keys.onEnterPressed: event => dialog._handleEnter(event)
        implicitHeight: dialog.title !== "" ? 68 : 48

        RowLayout {
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingLg
            anchors.rightMargin: Theme.spacingLg
            spacing: Theme.spacingSm
            // Mirrored: the icon stands at the right edge, the title beside it (aligned to the
            // start side, which mirroring turns into the right) and the close button at the left.
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true

            Rectangle {
                objectName: "dialogIconDisc"
                visible: dialog.title !== ""
                Layout.preferredWidth: 44
                Layout.preferredHeight: 44
                Layout.alignment: Qt.AlignVCenter
                radius: Theme.radiusMd
                color: dialog.dialogIconBackgroundColor

                AppIcon {
                    anchors.centerIn: parent
                    iconName: dialog.dialogIcon
                    fallbackText: ""
                    iconColor: dialog.dialogAccent
                    iconSize: 22
                }
            }

            ColumnLayout {
                objectName: "dialogTitleBlock"
                visible: dialog.title !== ""
                Layout.fillWidth: true
                Layout.alignment: Qt.AlignVCenter
                spacing: 2

                Label {
                    objectName: "dialogTitle"
                    Layout.fillWidth: true
                    text: dialog.title
                    color: dialog.dialogTextColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontLg
                    font.bold: true
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }

                Label {
                    objectName: "dialogSubtitle"
                    Layout.fillWidth: true
                    visible: dialog.dialogSubtitle !== ""
                    text: dialog.dialogSubtitle
                    color: dialog.dialogSecondaryTextColor
                    font.family: Theme.fontFamily
                    font.pixelSize: Theme.fontSm
                    topPadding: 1
                    horizontalAlignment: Text.AlignLeft
                    elide: Text.ElideRight
                }
            }

            Item {
                visible: dialog.title === ""
                Layout.fillWidth: true
            }

            Button {
                id: closeDialogButton
                objectName: "closeDialogButton"
                Layout.preferredWidth: 34
                Layout.preferredHeight: 34
                Layout.alignment: Qt.AlignVCenter
                implicitWidth: 34
                implicitHeight: 34
                padding: 0
                leftInset: 0
                rightInset: 0
                topInset: 0
                bottomInset: 0
                hoverEnabled: true
                Accessible.name: "بستن پنجره"
                onClicked: dialog.reject()

                FocusRing { controlRadius: 10 }

                background: Rectangle {
                    radius: 10
                    color: closeDialogButton.pressed ? Theme.danger
                         : closeDialogButton.hovered ? Theme.dangerLight
                         : "transparent"
                    Behavior on color { ColorAnimation { duration: Theme.animFast } }
                }

                contentItem: Item {
                    AppIcon {
                        anchors.centerIn: parent
                        fallbackText: "\u00D7"
                        iconSize: 18
                        iconColor: closeDialogButton.hovered || closeDialogButton.pressed
                                   ? Theme.dangerText : dialog.dialogMutedColor
                        fallbackColor: Theme.textMuted
                    }
                }
            }
        }

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.bottom: parent.bottom
            height: 1
            color: dialog.dialogBorderColor
            opacity: 0.55
        }

        DragHandler {
            id: headerDrag
            objectName: "dialogHeaderDrag"
            target: null
            acceptedButtons: Qt.LeftButton
            onActiveChanged: {
                if (active) {
                    dialog.dragStartPosition = Qt.point(dialog.x, dialog.y)
                    dialog.userPositioned = true
                }
            }
            // Scene positions: the header moves with the dialog, so its own coordinates would feed
            // the movement back into itself.
            onCentroidChanged: {
                if (active)
                    dialog._moveBy(centroid.scenePosition.x - centroid.scenePressPosition.x,
                                   centroid.scenePosition.y - centroid.scenePressPosition.y)
            }
        }
    }

    contentItem: Flickable {
        id: dialogFlickable
        objectName: "dialogFlickable"
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        // Room around the content for the focus rings, which stand outside their controls: the
        // view clips, and a button or field at the body's edge would lose part of its ring.
        readonly property real ringRoom: Theme.focusRingOutset
        contentWidth: width
        contentHeight: dialogContentColumn.implicitHeight + 2 * ringRoom
        implicitWidth: Math.max(320, dialogContentColumn.implicitWidth) + 2 * ringRoom
        implicitHeight: Math.min(dialog.bodyMaxHeight, Math.max(dialog.bodyMinHeight, dialogContentColumn.implicitHeight))
                        + 2 * ringRoom
        interactive: contentHeight > height
        flickableDirection: Flickable.VerticalFlick
        Keys.onReturnPressed: event => dialog._handleEnter(event)
        Keys.onEnterPressed: event => dialog._handleEnter(event)
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
        // For a control of the body that takes Enter itself though it does nothing with it
        // (a closed drop-down list): it hands the key on here.
        function dialogEnter(event) {
            dialog._handleEnter(event)
        }
        // The pages' thin bar, shown at rest while the body scrolls (not only while it moves), on
        // the body's left side, away from the right-aligned labels.
        // It shows exactly while the body has its lane, so that it never lies over the content.
        ScrollBar.vertical: PageScrollBar {
            id: bodyScrollBar
            view: dialogFlickable
            x: 0
            visible: dialogContentColumn.scrollBarRoom > 0
        }

        ColumnLayout {
            id: dialogContentColumn
            objectName: "dialogContentColumn"
            // While the body scrolls its bar gets a lane of its own beside the fields, so that
            // it never lies over an input.
            readonly property real scrollBarRoom: dialogFlickable.contentHeight > dialogFlickable.height + 0.5
                                                  ? bodyScrollBar.width + 4 : 0
            x: dialogFlickable.ringRoom + (bodyScrollBar.x < dialogFlickable.width / 2 ? scrollBarRoom : 0)
            y: dialogFlickable.ringRoom
            width: dialogFlickable.width - 2 * dialogFlickable.ringRoom - scrollBarRoom
            height: dialog.bodyFillsHeight ? Math.max(implicitHeight, dialog.bodyRoomHeight) : implicitHeight
            spacing: Theme.spacingSm
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
        }
    }

    footer: Rectangle {
        objectName: "dialogFooter"
        color: "transparent"
        Keys.onReturnPressed: event => dialog._handleEnter(event)
        Keys.onEnterPressed: event => dialog._handleEnter(event)
        visible: dialog.standardButtons !== Dialog.NoButton
        implicitHeight: visible ? 64 : 0

        Rectangle {
            anchors.left: parent.left
            anchors.right: parent.right
            anchors.top: parent.top
            height: 1
            color: dialog.dialogBorderColor
            opacity: 0.65
        }

        DialogButtonBox {
            id: dialogButtonBox
            objectName: "dialogButtonBox"
            anchors.fill: parent
            anchors.leftMargin: Theme.spacingMd
            anchors.rightMargin: Theme.spacingMd
            anchors.topMargin: Theme.spacingSm
            anchors.bottomMargin: Theme.spacingSm
            alignment: Qt.AlignRight
            spacing: Theme.spacingSm
            standardButtons: dialog.standardButtons
            LayoutMirroring.enabled: true
            LayoutMirroring.childrenInherit: true
            background: Rectangle { color: "transparent" }
            // The style's own flat button, with the focus ring of the other controls.
            delegate: Button {
                flat: true
                FocusRing { controlRadius: 4 }
            }
            onAccepted: {
                const guard = dialog.acceptGuard
                if (typeof guard !== "function" || guard())
                    dialog.accept()
            }
            onRejected: dialog.reject()
        }
    }
}
