.pragma library

// The dashboard's pure parts: the live campaign snapshot's defaults and tiles, and the chart.

// Columns of the key-metric grid for its width.
function metricColumns(width) {
    return width >= 1120 ? 6 : width >= 760 ? 3 : 2
}

function emptyRuntime() {
    return { ok: false, campaignId: 0, queue: {}, accounts: [], statusText: "" }
}

function queueOf(runtime) {
    return runtime && runtime.queue && typeof runtime.queue === "object" ? runtime.queue : {}
}

function _count(value) {
    const n = Number(value)
    return isFinite(n) ? n : 0
}

// The four live tiles: whole queue, sent, waiting, and failed with uncertain together.
function queueMetric(queue, index) {
    const q = queue || {}
    switch (index) {
    case 0: return _count(q.total)
    case 1: return _count(q.sent)
    case 2: return _count(q.pending)
    case 3: return _count(q.failed) + _count(q.uncertain)
    default: return 0
    }
}

function tileLabel(index) {
    return ["کل صف", "ارسال\u200cشده", "در انتظار", "خطا"][index] || ""
}

function tileAccent(index) {
    return ["primary", "success", "info", "danger"][index] || "primary"
}

function accountAt(accounts, index) {
    if (!Array.isArray(accounts) || index < 0 || index >= accounts.length || !accounts[index])
        return {}
    return accounts[index]
}

function readyCount(accounts) {
    let ready = 0
    if (Array.isArray(accounts))
        for (let i = 0; i < accounts.length; ++i)
            if (accounts[i] && accounts[i].state === "ready")
                ++ready
    return ready
}

function stateText(runtime) {
    if (!runtime)
        return "وضعیت"
    if (runtime.running === true)
        return "در حال اجرا"
    if (runtime.paused === true)
        return "متوقف"
    return runtime.status ? String(runtime.status) : "وضعیت"
}

// Where each point of a series lies in a plot box.
function chartPoints(series, maxCount, left, right, top, bottom) {
    const n = series.length
    const plotWidth = Math.max(1, right - left)
    const plotHeight = Math.max(1, bottom - top)
    const maxNumber = Number(maxCount)
    const maxValue = Math.max(1, isFinite(maxNumber) && !isNaN(maxNumber) ? maxNumber : 1)
    const points = []
    for (let i = 0; i < n; ++i) {
        const count = Number(series[i] ? series[i].count : 0)
        const value = isFinite(count) ? Math.max(0, count) : 0
        points.push({
            x: n === 1 ? left + plotWidth / 2 : left + plotWidth * i / (n - 1),
            y: bottom - (value / maxValue) * plotHeight
        })
    }
    return points
}

// The four axis labels from the bottom line up.
function axisLabels(maxCount) {
    const maxNumber = Number(maxCount)
    const maxValue = Math.max(1, isFinite(maxNumber) && !isNaN(maxNumber) ? maxNumber : 1)
    const labels = []
    for (let g = 0; g <= 3; ++g)
        labels.push(Math.round(maxValue * g / 3))
    return labels
}

function drawChart(ctx, width, height, series, maxCount, colours, digits) {
    ctx.reset()
    if (!series || series.length === 0)
        return
    const left = 34, right = width - 12, top = 14, bottom = height - 18
    const plotHeight = Math.max(1, bottom - top)
    const labels = axisLabels(maxCount)
    ctx.font = "10px sans-serif"
    ctx.textAlign = "right"
    for (let g = 0; g <= 3; ++g) {
        const y = bottom - plotHeight * g / 3
        ctx.strokeStyle = colours.divider
        ctx.lineWidth = 1
        ctx.beginPath()
        ctx.moveTo(left, y)
        ctx.lineTo(right, y)
        ctx.stroke()
        ctx.fillStyle = colours.muted
        ctx.fillText(digits(labels[g]), left - 7, y + 3)
    }
    const points = chartPoints(series, maxCount, left, right, top, bottom)
    if (points.length > 1) {
        ctx.beginPath()
        ctx.moveTo(points[0].x, bottom)
        for (let i = 0; i < points.length; ++i)
            ctx.lineTo(points[i].x, points[i].y)
        ctx.lineTo(points[points.length - 1].x, bottom)
        ctx.closePath()
        ctx.fillStyle = Qt.rgba(colours.primary.r, colours.primary.g, colours.primary.b, 0.12)
        ctx.fill()
    }
    ctx.beginPath()
    ctx.strokeStyle = colours.primary
    ctx.lineWidth = 3
    ctx.lineJoin = "round"
    ctx.lineCap = "round"
    for (let i = 0; i < points.length; ++i) {
        if (i === 0)
            ctx.moveTo(points[i].x, points[i].y)
        else
            ctx.lineTo(points[i].x, points[i].y)
    }
    ctx.stroke()
    for (let i = 0; i < points.length; ++i) {
        ctx.beginPath()
        ctx.arc(points[i].x, points[i].y, 4, 0, 2 * Math.PI)
        ctx.fillStyle = colours.card
        ctx.fill()
        ctx.strokeStyle = colours.primary
        ctx.lineWidth = 2
        ctx.stroke()
    }
}
