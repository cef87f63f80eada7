// Every text and icon colour of the theme reaches WCAG contrast 4.5:1 on the surfaces it is used on
// (3:1 for large text and icons), in both palettes; `tst_contrast` computes each pair. The engine's
// shared tool tip takes the theme's colours through `SharedToolTipColours`.

pragma Singleton
import QtQuick
import Korvane

// Design tokens of the interface and the light/dark mode it shows. Surfaces and texts that
// differ between the modes are live copies of AppController's palette; the controller stores
// the mode and announces each change with themeChanged.
QtObject {
    id: theme

    // A mirror of the controller's darkMode, written only here (at completion and on themeChanged).
    property bool darkMode: false

    // A property because a plain QtObject has no child list to hold the connection.
    property Connections appControllerConnection: Connections {
        target: AppController
        function onThemeChanged() { theme.darkMode = AppController.darkMode }
    }

    Component.onCompleted: darkMode = AppController.darkMode

    // Colours.
    readonly property color primary: "#2563eb"
    readonly property color primaryLight: AppController.primaryLight
    readonly property color primaryHover: "#1d4ed8"
    readonly property color primarySoft: AppController.primarySoft
    readonly property color textOnPrimary: "#ffffff"
    readonly property color focus: "#60a5fa"
    readonly property color focusRing: AppController.focusRing
    // The ring around a control that has the keyboard's focus: drawn outside the control with a
    // gap, so that it shows on every fill, and at 3:1 or more against the card and the surface.
    readonly property color focusOutline: darkMode ? "#93c5fd" : "#1d4ed8"
    readonly property color successAction: "#15803d"
    readonly property color warningAction: "#b45309"
    readonly property color dangerAction: "#b91c1c"
    readonly property color successText: AppController.successText
    readonly property color warningText: AppController.warningText
    readonly property color dangerText: AppController.dangerText
    readonly property color accentSurface: darkMode ? "#173C4D" : "#0C4A6E"
    readonly property color accentSurfaceBorder: darkMode ? "#2D6175" : "#075985"
    readonly property color textOnAccent: darkMode ? "#F0FDFA" : "#FFFFFF"
    readonly property color textOnAccentSecondary: darkMode ? "#CFFAFE" : "#DCEAFE"
    // For accent surfaces only: on a card it is unreadable (1.25:1 on white).
    readonly property color textOnAccentWarning: "#FDE68A"
    // Links and selected rows as text on card, surface and primarySoft; primary itself is too
    // dark for them in dark mode.
    readonly property color primaryText: darkMode ? "#93c5fd" : "#1d4ed8"
    // The shared tool tip. The style draws it dark in both modes and with the window's text
    // colour, which is dark in light mode.
    readonly property color tooltipBackground: darkMode ? "#334155" : "#1e293b"
    readonly property color tooltipText: "#f8fafc"
    // The login overlay's brand panel and the texts on it.
    readonly property color brandSurface: darkMode ? "#1e40af" : "#1456B8"
    readonly property color textOnBrand: "#DCEBFF"
    readonly property color textOnBrandFaint: "#BBD5F6"
    readonly property color imageViewerBackground: AppController.imageViewerBackground
    readonly property color sidebarBg: AppController.sidebarBg
    readonly property color sidebarHover: AppController.sidebarHover
    readonly property color sidebarActive: AppController.sidebarActive
    readonly property color sidebarBorder: AppController.sidebarBorder
    // Texts on the sidebar: entries, the subtitle and the group titles.
    readonly property color sidebarText: darkMode ? textColor : "#E5EDF8"
    readonly property color sidebarTextSecondary: darkMode ? textSecondary : "#B8C9E5"
    readonly property color sidebarSectionText: darkMode ? textMuted : "#91A9C9"
    // The sidebar's title and operator name, its tool buttons' icons and the version line.
    readonly property color sidebarTitle: darkMode ? textColor : "#ffffff"
    readonly property color sidebarControl: darkMode ? textSecondary : "#E5EDF8"
    readonly property color sidebarVersionText: darkMode ? textSecondary : "#AFC2DD"
    // The tile behind the brand mark and the round tile of the operator's initials.
    readonly property color sidebarBrandTile: darkMode ? primary : "#1D4ED8"
    readonly property color sidebarAvatar: darkMode ? primary : "#31557F"
    readonly property color background: AppController.background
    readonly property color card: AppController.card
    readonly property color surface: AppController.surface
    readonly property color surfaceRaised: AppController.surfaceRaised
    readonly property color surfaceMuted: AppController.surfaceMuted
    readonly property color buttonNeutral: AppController.buttonNeutral
    readonly property color buttonNeutralHover: AppController.buttonNeutralHover
    readonly property color buttonNeutralPressed: AppController.buttonNeutralPressed
    readonly property color buttonDisabled: AppController.buttonDisabled
    readonly property color buttonDisabledText: AppController.buttonDisabledText
    readonly property color inputBackground: AppController.inputBackground
    readonly property color inputBorder: AppController.inputBorder
    readonly property color inputHoverBorder: AppController.inputHoverBorder
    // The outlines of disabled buttons and fields. On a dark card the disabled fill and the input
    // border all but vanish (about 1.2:1 and 1.5:1 as drawn), so there the outline is a grey
    // that stays in sight, faded, at about 2.3:1; the light palette keeps each control's own.
    readonly property color buttonDisabledBorder: darkMode ? "#6b7a90" : buttonDisabled
    readonly property color inputDisabledBorder: darkMode ? "#6b7a90" : inputBorder
    // The track of a switch that is off. The style's translucent black, which reads on the light
    // card at about 1.9:1, is all but lost on the dark one (1.2:1); there it is a grey at 2.9:1.
    readonly property color switchOffTrack: darkMode ? "#64748b" : "#42000000"
    // The track of a disabled switch in the dark mode, on or off; the whole switch is faded as
    // well. The style's disabled track is a faint black made for a light card, which on the dark
    // one leaves a lone knob whose side cannot be told; this grey stands at about 2.2:1 as drawn.
    readonly property color switchDisabledTrackDark: "#94a3b8"
    readonly property color divider: AppController.divider
    readonly property color textColor: AppController.textColor
    readonly property color textSecondary: AppController.textSecondary
    readonly property color textMuted: AppController.textMuted
    readonly property color muted: AppController.textMuted
    readonly property color placeholderTextColor: AppController.placeholderTextColor
    readonly property color success: "#22c55e"
    readonly property color successLight: AppController.successLight
    readonly property color warning: "#f59e0b"
    readonly property color warningLight: AppController.warningLight
    readonly property color muteLight: AppController.muteLight
    readonly property color danger: "#ef4444"
    readonly property color dangerLight: AppController.dangerLight
    readonly property color border: AppController.border
    readonly property color shadowSoft: AppController.shadowSoft
    readonly property color avatarOwner: "#f59e0b"
    readonly property color avatarAdmin: "#3b82f6"
    readonly property color avatarMuted: "#94a3b8"
    readonly property color avatarBanned: "#ef4444"
    readonly property color avatarExempt: "#8b5cf6"
    // Initials and level numbers on the coloured discs of people and on level badges.
    readonly property color textOnAvatar: "#FFFFFF"
    // The bronze of the third place in the activity lists.
    readonly property color rankBronze: "#CD7F32"
    // The tile behind a page's icon in its header band.
    readonly property color pageHeaderTile: darkMode ? primary : "#1E3A8A"
    // The audit row of an ownership transfer and the icon drawn on it, the same in both modes.
    readonly property color auditOwnerTransfer: "#FFF8E1"
    readonly property color textOnAuditOwnerTransfer: "#1F2937"

    // The window header's mode button: its fill at rest, hovered and pressed, its frame and icon.
    readonly property color headerControl: "#263449"
    readonly property color headerControlHover: "#334155"
    readonly property color headerControlPressed: "#172033"
    readonly property color headerControlBorder: "#475569"
    readonly property color headerControlIcon: "#FFFFFF"

    // The login overlay: the two circles of the brand panel, the tile of its mark, its divider
    // and the submit button.
    readonly property color brandCircleLarge: "#2B78D5"
    readonly property color brandCircleSmall: "#3D8CE8"
    readonly property color brandTile: "#FFFFFF"
    readonly property color brandDivider: "#6EA1E3"
    readonly property color loginSubmit: "#1764C0"
    readonly property color loginSubmitPressed: "#174A9B"
    readonly property color loginSubmitDisabled: "#9BB7D8"

    // The sidebar's entry icons at rest and the badge of orders waiting for attention.
    readonly property color sidebarIcon: darkMode ? textSecondary : "#D6E2F2"
    readonly property color sidebarBadge: "#D83A52"

    // What dims the window behind a busy overlay, the shop's own busy veil and the chip laid
    // over a picture.
    readonly property color overlayScrim: Qt.rgba(15 / 255, 23 / 255, 42 / 255, 0.46)
    readonly property color busyScrim: Qt.rgba(15 / 255, 23 / 255, 42 / 255, 0.24)
    readonly property color mediaScrim: Qt.rgba(0, 0, 0, 0.62)
    // The preview line of the chosen conversation, on its primary fill.
    readonly property color textOnPrimarySecondary: Qt.rgba(1, 1, 1, 0.85)

    // The product editor: its surface, its icon tile and the midlight of its controls.
    readonly property color productDialogSurface: darkMode ? surfaceRaised : "#ffffff"
    readonly property color productDialogIconBackground: "#eef2ff"
    readonly property color productDialogMidlight: darkMode ? surface : "#e5e7eb"
    // The store's badge and bot-menu preview: the frames over their gradients, the lower end of
    // each gradient and the translucent chip on the preview.
    readonly property color storeBadgeBorder: "#80FFFFFF"
    readonly property color storeBadgeGradientEnd: "#0F172A"
    readonly property color storePreviewBorder: "#66FFFFFF"
    readonly property color storePreviewGradientEnd: "#101D30"
    readonly property color storePreviewChip: "#26FFFFFF"

    // The campaign page's notice line: success, failure, warning and information.
    readonly property color noticeSuccess: successAction
    readonly property color noticeFailure: "#DC2626"
    readonly property color noticeWarning: warningAction
    readonly property color noticeInfo: primary
    // The campaign page's violet accent: titles, the current step and navigation item, and the
    // light fills and frames around them.
    readonly property color campaignAccent: "#7654E8"
    readonly property color campaignAccentTile: darkMode ? primary : campaignAccent
    readonly property color campaignStepBar: darkMode ? surfaceMuted : "#F7F5FF"
    readonly property color campaignStepBarBorder: darkMode ? border : "#E8E1FF"
    readonly property color campaignCreateBand: darkMode ? surfaceMuted : "#F2EDFF"
    readonly property color campaignCreateBandBorder: darkMode ? border : "#E4DCFF"
    readonly property color campaignCurrentFill: darkMode ? "#382C63" : "#F0EBFF"
    readonly property color campaignCurrentBorder: "#8B6CFF"
    readonly property color campaignCurrentIcon: darkMode ? "#B8A7FF" : campaignAccent
    // The safety centre's box for a warning and for normal operation.
    readonly property color campaignSafetyRisk: darkMode ? "#46352B" : "#FFF1EC"
    readonly property color campaignSafetyNormal: darkMode ? successLight : "#ECFDF3"
    // The live monitor's alert box and its text.
    readonly property color monitorAlert: darkMode ? warningLight : "#FFF7ED"
    readonly property color monitorAlertText: darkMode ? warningText : "#9A3412"
    // The live monitor's colours of states and its badge gradient's lower end.
    readonly property color monitorViolet: darkMode ? "#8B63FF" : "#6D4CF5"
    readonly property color monitorCyan: "#3B9EFF"
    readonly property color monitorGreen: "#22D27B"
    readonly property color monitorOrange: "#F7B538"
    readonly property color monitorRed: "#F25555"
    readonly property color monitorPurple: "#A667FF"
    readonly property color monitorBadgeEnd: darkMode ? "#6B4AE0" : "#5230D7"

    // Radii, spacing and control sizes in pixels.
    readonly property int radiusSm: 6
    readonly property int radiusMd: 10
    readonly property int radiusLg: 16
    readonly property int radiusXl: 20
    readonly property int radiusPill: 50
    readonly property int spacingXs: 4
    readonly property int spacingSm: 8
    readonly property int spacingMd: 16
    readonly property int spacingLg: 24
    readonly property int cardPadding: 18
    readonly property int pagePadding: 18
    readonly property int controlRadius: 11
    readonly property int buttonHeight: 42
    readonly property int fieldHeight: 40
    readonly property int iconButtonSize: 40
    readonly property int controlBorderWidth: 1
    readonly property int focusBorderWidth: 2
    readonly property int focusRingWidth: 2
    readonly property int focusRingGap: 2
    // How far the focus ring stands outside its control; a clipping view leaves this room.
    readonly property int focusRingOutset: focusRingGap + focusRingWidth

    // Fonts (pixel sizes).
    readonly property string fontFamily: "Vazirmatn"
    readonly property string logFontFamily: "Consolas"
    readonly property int fontXs: 11
    readonly property int fontSm: 12
    readonly property int fontMd: 14
    readonly property int fontLg: 18
    readonly property int fontXl: 22

    // Duration of every colour, border and opacity transition of the controls, in ms.
    readonly property int animFast: 150
    // How a control that takes no input in the current state is faded as a whole.
    readonly property real disabledOpacity: 0.45

    // Asks the controller for the opposite mode; the change arrives through themeChanged.
    function toggleDarkMode() {
        if (!AppController.setDarkMode(!darkMode))
            console.error("[Theme] ذخیره تم جدید ناموفق بود؛ تم فعلی حفظ شد.")
    }

    // The colour with the given opacity: the tints of fills and frames drawn from a colour.
    function tint(colour, alpha) {
        return Qt.rgba(colour.r, colour.g, colour.b, alpha)
    }

    // A stable colour for a name, chosen by its first UTF-16 unit.
    function avatarColorForName(name) {
        const text = (name === undefined || name === null) ? "" : String(name)
        const index = text.length > 0 ? text.charCodeAt(0) % 10 : 0
        switch (index) {
        case 0: return "#ef4444"
        case 1: return "#f97316"
        case 2: return "#f59e0b"
        case 3: return "#84cc16"
        case 4: return "#22c55e"
        case 5: return "#06b6d4"
        case 6: return "#3b82f6"
        case 7: return "#6366f1"
        case 8: return "#a855f7"
        default: return "#ec4899"
        }
    }
}
