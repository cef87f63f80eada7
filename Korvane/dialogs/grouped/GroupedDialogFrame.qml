import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Korvane

// The frame of the grouped-history dialogs: sized from the window, modal, closed by Escape,
// with the select dialog (which owns the stored presets and history) at hand. A dialog that opens
// another takes that one as a typed property of its own; the holder sets them.
AppDialog {
    id: frame

    // The grouped history's settings and report clock.
    required property PresetReportClock reports
    property GroupedMemberHistorySelectDialog selector: null

    modal: true
    width: ApplicationWindow.window ? Math.min(680, ApplicationWindow.window.width * 0.9) : 680
    standardButtons: Dialog.NoButton
    closePolicy: Popup.CloseOnEscape
    x: parent ? Math.round((parent.width - width) / 2) : 0
    y: parent ? Math.round((parent.height - height) / 2) : 0

    function digits(value) {
        return PersianDigits.toPersianDigits(value)
    }
}
