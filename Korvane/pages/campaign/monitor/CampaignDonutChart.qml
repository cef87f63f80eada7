import QtQuick
import Korvane

// One ratio as a ring: a faint full track and an arc from twelve o'clock, clockwise, with a
// large text and a caption in the centre. The host writes the texts.
Canvas {
    id: donut

    property real value: 0
    property real maximum: 1
    property color progressColor: Theme.success
    property color trackColor: Theme.border
    property color textColor: Theme.textColor
    property string centerText: "0%"
    property string centerCaption: "پیشرفت"

    readonly property real ratio: maximum <= 0 ? 0 : Math.max(0, Math.min(1, value / maximum))
    readonly property real radius: Math.max(10, Math.min(width, height) / 2 - 12)

    onValueChanged: requestPaint()
    onMaximumChanged: requestPaint()
    onProgressColorChanged: requestPaint()
    onTrackColorChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        ctx.globalAlpha = 1
        const cx = width / 2
        const cy = height / 2

        ctx.lineWidth = 11
        ctx.globalAlpha = Theme.darkMode ? 0.32 : 0.65
        ctx.strokeStyle = trackColor
        ctx.beginPath()
        ctx.arc(cx, cy, radius, 0, Math.PI * 2, false)
        ctx.stroke()
        ctx.globalAlpha = 1

        if (ratio > 0) {
            const start = -Math.PI / 2
            ctx.strokeStyle = progressColor
            ctx.lineCap = "round"
            ctx.beginPath()
            ctx.arc(cx, cy, radius, start, start + ratio * Math.PI * 2, false)
            ctx.stroke()
        }

        ctx.textAlign = "center"
        ctx.textBaseline = "middle"
        ctx.fillStyle = textColor
        ctx.font = "700 22px Vazirmatn"
        ctx.fillText(centerText, cx, cy - 2)
        ctx.fillStyle = Theme.textMuted
        ctx.font = "11px Vazirmatn"
        ctx.fillText(centerCaption, cx, cy + 23)
    }
}
