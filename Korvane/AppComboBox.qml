import QtQuick
import QtQuick.Controls

// Drop-down choice in the interface's style.
ComboBox {
    id: control

    readonly property bool _mirrored: control.mirrored

    implicitHeight: Theme.fieldHeight
    topPadding: 8
    bottomPadding: 8
    // The indicator stands on the right when mirrored, on the left otherwise.
    leftPadding: _mirrored ? 16 : 34
    rightPadding: _mirrored ? 34 : 16
    leftInset: 0
    rightInset: 0
    topInset: 0
    bottomInset: 0
    hoverEnabled: true
    focusPolicy: Qt.StrongFocus
    font.family: Theme.fontFamily
    font.pixelSize: Theme.fontMd

    Accessible.name: displayText

    // A closed list takes Enter and does nothing with it; in a dialog, Enter then does what it
    // does from any other field. An open list (or an editable one) keeps Enter for itself.
    Keys.onReturnPressed: event => control._enter(event)
    Keys.onEnterPressed: event => control._enter(event)

    function _enter(event) {
        event.accepted = false
        if (popup.visible || editable)
            return
        for (let p = parent; p; p = p.parent) {
            if (typeof p["dialogEnter"] === "function") {
                p["dialogEnter"](event)
                return
            }
        }
    }

    contentItem: Text {
        objectName: "comboText"
        text: control.displayText
        font: control.font
        color: control.enabled ? Theme.textColor : Theme.textMuted
        verticalAlignment: Text.AlignVCenter
        // Text alignment is not mirrored by layout mirroring, so it is set by hand.
        horizontalAlignment: control._mirrored ? Text.AlignRight : Text.AlignLeft
        elide: control._mirrored ? Text.ElideRight : Text.ElideLeft
        LayoutMirroring.enabled: false
    }

    indicator: AppIcon {
        objectName: "comboIndicator"
        // A box with nothing to choose does not look as if it opened.
        visible: control.enabled || control.count > 0
        width: 30
        height: control.height
        x: control._mirrored ? control.width - width : 0
        y: 0
        iconSize: 15
        iconName: control.popup.visible ? "action_chevron_left" : "action_chevron_right"
        fallbackText: control.popup.visible ? "\u2303" : "\u2304"
        iconColor: control.enabled ? Theme.textSecondary : Theme.textMuted
        fallbackColor: Theme.textMuted
    }

    background: Rectangle {
        objectName: "fieldBackground"
        radius: Theme.controlRadius
        color: control.enabled ? Theme.inputBackground : Theme.surfaceMuted
        border.width: control.activeFocus ? Theme.focusBorderWidth : Theme.controlBorderWidth
        border.color: control.activeFocus ? Theme.focus
                    : !control.enabled ? Theme.inputDisabledBorder
                    : control.hovered ? Theme.inputHoverBorder
                    : Theme.inputBorder
        opacity: control.enabled ? 1.0 : 0.72
        Behavior on color { ColorAnimation { duration: Theme.animFast } }
        Behavior on border.color { ColorAnimation { duration: Theme.animFast } }
        Behavior on opacity { NumberAnimation { duration: Theme.animFast } }
    }

    delegate: ItemDelegate {
        id: row
        width: control.width - 10
        height: 42
        padding: Theme.spacingSm
        hoverEnabled: true
        highlighted: control.highlightedIndex === index

        contentItem: Text {
            text: control.textRole
                  ? (Array.isArray(control.model) ? modelData[control.textRole] : model[control.textRole])
                  : modelData
            font.family: control.font.family
            font.pixelSize: control.font.pixelSize
            color: row.highlighted ? Theme.primaryText : Theme.textColor
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignRight
            elide: control._mirrored ? Text.ElideRight : Text.ElideLeft
            LayoutMirroring.enabled: false
        }

        background: Rectangle {
            radius: Theme.radiusSm
            color: row.highlighted ? Theme.primarySoft : row.hovered ? Theme.surfaceMuted : "transparent"
        }
    }

    popup: Popup {
        objectName: "comboPopup"
        // Above every dialog (AppDialog, AppFileDialog) that may hold the box: popups share the
        // window's overlay, where the higher z is drawn and pressed first.
        z: 20000
        y: control.height + 5
        width: control.width
        padding: 5
        height: Math.min(280, listView.contentHeight + 10)

        contentItem: ListView {
            id: listView
            objectName: "comboList"
            clip: true
            implicitHeight: contentHeight
            // Rows exist only while the list is open.
            model: control.popup.visible ? control.delegateModel : null
            currentIndex: control.highlightedIndex
            ScrollIndicator.vertical: ScrollIndicator {}
        }

        background: Rectangle {
            color: Theme.surfaceRaised
            radius: Theme.radiusMd
            border.width: 1
            border.color: Theme.border
        }
    }
}
