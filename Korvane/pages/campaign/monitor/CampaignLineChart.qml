import QtQuick
import Korvane

// The per-minute delivery series (sent, failed, uncertain) over five grid lines on a filled
// background; time runs from left to right whatever the layout direction, since a canvas is
// never mirrored.
Canvas {
    id: chart

    property var points: []
    property int chartPadding: 18
    property color lineSuccess: Theme.success
    property color lineDanger: Theme.danger
    property color lineWarning: Theme.warning
    property color gridColor: Theme.border
    property color textColor: Theme.textMuted
    property color panelColor: Theme.surfaceMuted
    property bool darkStyle: Theme.darkMode

    readonly property var seriesKeys: ["sent", "failed", "uncertain"]
    readonly property int pointCount: Array.isArray(points) ? points.length : 0
    readonly property bool drawable: width > 20 && height > 20
    readonly property bool showsEmptyMessage: drawable && pointCount === 0
    readonly property string emptyText: "هنوز داده‌ای برای نمودار ثبت نشده است"

    // A field of a point as a number, negatives and anything missing as 0.
    function valueAt(row, key) {
        if (!row || typeof row !== "object")
            return 0
        const value = Number(row[key])
        return isFinite(value) && value > 0 ? value : 0
    }

    // The top of the scale: the largest value, at least 1, up to the next multiple of 5.
    function scaleTop() {
        let largest = 1
        for (let i = 0; i < pointCount; ++i) {
            for (let k = 0; k < seriesKeys.length; ++k)
                largest = Math.max(largest, valueAt(points[i], seriesKeys[k]))
        }
        return Math.ceil(largest / 5) * 5
    }

    function plotArea() {
        const left = chartPadding + 18
        const right = width - chartPadding
        const top = chartPadding
        const bottom = height - chartPadding - 8
        return { left: left, right: right, top: top, bottom: bottom,
                 width: Math.max(10, right - left), height: Math.max(10, bottom - top) }
    }

    function pointX(index) {
        const area = plotArea()
        return pointCount > 1 ? area.left + area.width * index / (pointCount - 1) : area.left
    }

    function pointY(value) {
        const area = plotArea()
        return area.bottom - value / scaleTop() * area.height
    }

    onPointsChanged: requestPaint()
    onWidthChanged: requestPaint()
    onHeightChanged: requestPaint()

    onPaint: {
        const ctx = getContext("2d")
        ctx.reset()
        ctx.clearRect(0, 0, width, height)
        ctx.globalAlpha = 1
        if (!drawable)
            return
        ctx.fillStyle = panelColor
        ctx.fillRect(0, 0, width, height)

        const area = plotArea()
        ctx.globalAlpha = darkStyle ? 0.20 : 0.55
        ctx.strokeStyle = gridColor
        ctx.lineWidth = 1
        for (let g = 0; g <= 4; ++g) {
            const y = area.top + area.height * g / 4
            ctx.beginPath()
            ctx.moveTo(area.left, y)
            ctx.lineTo(area.right, y)
            ctx.stroke()
        }
        ctx.globalAlpha = 1

        if (pointCount === 0) {
            ctx.fillStyle = textColor
            ctx.font = "13px Vazirmatn"
            ctx.textAlign = "center"
            ctx.textBaseline = "middle"
            ctx.fillText(emptyText, width / 2, height / 2)
            return
        }
        const colours = [lineSuccess, lineDanger, lineWarning]
        ctx.lineWidth = 2.8
        ctx.lineJoin = "round"
        ctx.lineCap = "round"
        for (let k = 0; k < seriesKeys.length; ++k) {
            ctx.strokeStyle = colours[k]
            ctx.beginPath()
            for (let i = 0; i < pointCount; ++i) {
                const x = pointX(i)
                const y = pointY(valueAt(points[i], seriesKeys[k]))
                if (i === 0)
                    ctx.moveTo(x, y)
                else
                    ctx.lineTo(x, y)
            }
            ctx.stroke()
        }
    }
}
