// Icons come from the Material Symbols set (npm `@material-symbols/svg-400`, rounded). The table
// `Korvane/icons/icons.table` gives each icon name its drawing and colour; the build writes the
// coloured drawings to `qrc:/icons/` and white copies to `qrc:/icons/dark/` with a `cmake -P` step,
// and reads the resource list from the same table. Adding an icon is one line there. The set's
// Apache-2.0 licence is copied into the build and the resources
// (`qrc:/icons/LICENSE-material-symbols.txt`). The brand mark `icons/app_brand.svg` is ours.

import QtQuick

// One icon of the program's set, by name. The requested colour only chooses between the
// coloured and the white drawing; drawings are never tinted. Symbols given as fallbackText are
// mapped to icons so that they never show as font glyphs; other short texts become a badge.
Item {
    id: root

    property string iconName: ""
    property int iconSize: 24
    property color fallbackColor: Theme.border
    property string fallbackText: ""
    property color iconColor: Theme.textSecondary
    property bool preserveColors: false
    property bool whiteIcon: false

    readonly property string resolvedIconName: iconName !== "" ? iconName : mappedFallbackIcon(fallbackText)
    // Relative luminance of the stored components, without gamma conversion; alpha is ignored.
    readonly property real iconLuminance: 0.2126 * iconColor.r + 0.7152 * iconColor.g + 0.0722 * iconColor.b
    readonly property bool requestedLightIcon: iconLuminance >= 0.68

    implicitWidth: iconSize
    implicitHeight: iconSize

    readonly property var _symbolIcons: ({
        "\u2705": "emoji_success", "\u2713": "emoji_success",
        "\u26A0": "emoji_warning", "\u26A0\uFE0F": "emoji_warning",
        "\u274C": "emoji_error", "\u2715": "emoji_error",
        "\u2139": "emoji_info",
        "\uD83D\uDD11": "emoji_key",
        "\uD83D\uDCDE": "emoji_phone",
        "\uD83E\uDD16": "emoji_robot",
        "\uD83D\uDCCB": "emoji_clipboard",
        "\uD83D\uDCE5": "emoji_download",
        "\uD83C\uDF81": "emoji_gift",
        "\uD83C\uDF89": "emoji_sparkles", "\uD83C\uDF8A": "emoji_sparkles",
        "\uD83D\uDCC5": "emoji_calendar", "\uD83D\uDCC6": "emoji_calendar",
        "\uD83D\uDD50": "emoji_clock",
        "\uD83D\uDD04": "emoji_repeat",
        "\uD83C\uDFC6": "emoji_trophy",
        "\uD83C\uDF96": "emoji_medal",
        "\uD83D\uDC8E": "emoji_gem",
        "\uD83D\uDC65": "emoji_group",
        "\uD83D\uDC64": "emoji_robotuser",
        "\uD83C\uDFAF": "emoji_target",
        "\u2753": "emoji_question", "?": "emoji_question",
        "\uD83D\uDDD1": "emoji_trash",
        "\u2709": "emoji_mail",
        "\uD83D\uDD17": "emoji_link",
        "\uD83D\uDEE1": "emoji_shield",
        "\uD83D\uDCA1": "emoji_idea",
        "\uD83D\uDD14": "emoji_bell",
        "\uD83D\uDD12": "emoji_lock",
        "\uD83D\uDD13": "emoji_unlock",
        "\uD83D\uDCCA": "emoji_chart",
        "\uD83D\uDCDC": "emoji_document",
        "\uD83C\uDF10": "emoji_globe",
        "\uD83D\uDD25": "emoji_fire",
        "\uD83D\uDCCC": "emoji_pin",
        "\uD83C\uDFB2": "emoji_dice",
        "\u2B50": "emoji_star",
        "\uD83C\uDF40": "emoji_leaf",
        "\uD83D\uDCF1": "emoji_mobile",
        "\uD83D\uDCF7": "emoji_camera",
        "\u21BB": "action_refresh",
        "+": "action_add",
        "\u2193": "action_import",
        "\u25B6": "action_play",
        "\u2039": "action_chevron_left",
        "\u21A7": "action_load", "\u21E9": "action_load",
        "#": "tab_chatid",
        "\u21BA": "action_reset",
        "\u25F7": "auth_clock",
        "\u2191": "action_export",
        "\u25A6": "action_grid",
        "\u2212": "action_remove",
        "\u21C5": "action_sort",
        "\u21C4": "action_swap",
        "\u00D7": "action_close",
        "\u23ED": "action_skip_next",
        "L": "lock_on",
        "V": "app_brand"
    })

    // The icon name a symbol stands for, or "" when it stands for none (exact comparison).
    function mappedFallbackIcon(value) {
        const text = (value === undefined || value === null) ? "" : String(value)
        return _symbolIcons.hasOwnProperty(text) ? _symbolIcons[text] : ""
    }

    Image {
        id: img
        objectName: "img"
        readonly property bool useWhiteAsset: Theme.darkMode || root.whiteIcon || root.requestedLightIcon
        anchors.fill: parent
        fillMode: Image.PreserveAspectFit
        smooth: true
        cache: true
        asynchronous: false
        sourceSize.width: root.iconSize * 2
        sourceSize.height: root.iconSize * 2
        visible: root.resolvedIconName !== "" && status === Image.Ready
        source: {
            const name = root.resolvedIconName
            if (name === "")
                return ""
            // The brand is a raster in either mode; its provider scales it from the smallest of
            // its rasters that holds the pixels asked for, each decoded once for the process.
            if (name === "app_brand")
                return "image://brand/mark"
            // The drawings through the resources' provider, which reads them without Qt Quick's
            // listing of every image format (see resourceimages.h).
            if (useWhiteAsset && !root.preserveColors)
                return "image://resource/icons/dark/" + name + ".svg"
            return "image://resource/icons/" + name + ".svg"
        }
    }

    Rectangle {
        id: badge
        objectName: "badge"
        anchors.fill: parent
        radius: width / 2
        color: root.fallbackColor
        visible: root.fallbackText !== "" && root.mappedFallbackIcon(root.fallbackText) === ""
                 && (root.resolvedIconName === "" || img.status === Image.Error)

        // Made only while the badge shows: a label with no text still has its font made, which
        // every icon of the window would pay for.
        Loader {
            anchors.centerIn: parent
            active: badge.visible
            sourceComponent: Text {
                objectName: "badgeLabel"
                text: root.fallbackText
                font.bold: true
                font.family: Theme.fontFamily
                font.pixelSize: Math.max(8, root.iconSize * 0.45)
                color: root.iconColor.a === 0 ? "white" : root.iconColor
            }
        }
    }
}
