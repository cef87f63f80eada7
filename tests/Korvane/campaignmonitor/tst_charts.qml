import QtQuick
import QtQuick.Window
import QtTest
import Korvane

// The two charts as they are painted: the line chart with no point, one point and many, and the
// donut's ring at the ratios its hosts give it.
TestCase {
    id: tc
    name: "Charts"
    when: windowShown

    // The test case itself is not shown; what is tested lives in a window of its own.
    Window {
        id: stage
        visible: true
        color: "#123456"
        width: 600
        height: 500
    }
    width: 600
    height: 500

    // The charts sit in a mirrored layout, as in the monitor; a canvas is never mirrored.
    Item {
        id: host
        parent: stage.contentItem
        width: 500
        height: 400
        LayoutMirroring.enabled: true
        LayoutMirroring.childrenInherit: true
    }

    Component {
        id: lineComponent
        CampaignLineChart {
            width: 400
            height: 240
            panelColor: "#102030"
            lineSuccess: "#00ff00"
            lineDanger: "#ff0000"
            lineWarning: "#ffaa00"
        }
    }
    Component {
        id: donutComponent
        CampaignDonutChart {
            width: 150
            height: 150
            progressColor: "#00ff00"
            trackColor: "#0000ff"
        }
    }
    Component {
        id: spyComponent
        SignalSpy { signalName: "painted" }
    }

    function painted(chart, properties) {
        const spy = createTemporaryObject(spyComponent, tc, { target: chart })
        for (const key in properties)
            chart[key] = properties[key]
        chart.requestPaint()
        spy.wait(3000)
        verify(Frames.rendered(chart, 1))
        return grabImage(chart)
    }

    function near(colour, expected) {
        const c = Qt.color(colour)
        const e = Qt.color(expected)
        return Math.abs(c.r - e.r) < 0.12 && Math.abs(c.g - e.g) < 0.12 && Math.abs(c.b - e.b) < 0.12
    }

    function test_scale_data() {
        return [
            { tag: "no point", points: [], top: 5 },
            { tag: "all zero", points: [{ sent: 0, failed: 0, uncertain: 0 }], top: 5 },
            { tag: "five", points: [{ sent: 5 }], top: 5 },
            { tag: "six", points: [{ sent: 1, failed: 6 }], top: 10 },
            { tag: "eleven", points: [{ uncertain: 11 }], top: 15 },
            { tag: "fraction", points: [{ sent: 12.5 }], top: 15 },
            { tag: "negative as zero", points: [{ sent: -40, failed: 2 }], top: 5 }
        ]
    }

    function test_scale(data) {
        const chart = createTemporaryObject(lineComponent, host, { points: data.points })
        compare(chart.scaleTop(), data.top)
        compare(chart.valueAt(data.points[0], "missing"), 0)
    }

    function test_emptySeries() {
        const chart = createTemporaryObject(lineComponent, host)
        const image = painted(chart, { points: [] })
        verify(chart.showsEmptyMessage)
        verify(near(image.pixel(5, 5), "#102030"), "background")
        // The message is drawn at the centre, the background stays elsewhere on that line.
        let textPixels = 0
        for (let x = 100; x < 300; ++x) {
            if (!near(image.pixel(x, 120), "#102030"))
                ++textPixels
        }
        verify(textPixels > 0, "the centred message")
    }

    function test_onePoint() {
        const chart = createTemporaryObject(lineComponent, host)
        const image = painted(chart, { points: [{ sent: 3, failed: 0, uncertain: 0 }] })
        verify(!chart.showsEmptyMessage)
        compare(chart.pointX(0), 36)
        // A path of one point leaves no stroke.
        verify(near(image.pixel(36, Math.round(chart.pointY(3))), "#102030"))
        verify(near(image.pixel(200, 120), "#102030"), "no message")
    }

    function test_manyPoints() {
        const chart = createTemporaryObject(lineComponent, host)
        const image = painted(chart, { points: [{ sent: 0 }, { sent: 3 }, { sent: 7, bucket: "2026-01-01T10:02" }] })
        compare(chart.scaleTop(), 10)
        const area = chart.plotArea()
        compare(chart.pointX(0), area.left)
        compare(chart.pointX(1), area.left + area.width / 2)
        compare(chart.pointX(2), area.right)
        compare(chart.pointY(7), area.bottom - 0.7 * area.height)
        // The newest point lies at the right, in the sent colour; time is not mirrored.
        verify(near(image.pixel(Math.floor((chart.pointX(1) + chart.pointX(2)) / 2),
                                Math.floor((chart.pointY(3) + chart.pointY(7)) / 2)), "#00ff00"))
        // The failed and uncertain series are all zero: they run on the bottom line, the
        // uncertain one on top.
        verify(near(image.pixel(Math.round(area.left + area.width / 4), Math.round(area.bottom)), "#ffaa00"))
    }

    function test_tooSmall() {
        const chart = createTemporaryObject(lineComponent, host, { width: 20, height: 200 })
        const image = painted(chart, { points: [] })
        // Nothing is drawn, not even the background: the window shows through.
        verify(near(image.pixel(10, 10), "#123456"))
    }

    function test_donutRatio_data() {
        return [
            { tag: "no maximum", value: 5, maximum: 0, ratio: 0 },
            { tag: "negative maximum", value: 5, maximum: -2, ratio: 0 },
            { tag: "above the maximum", value: 2, maximum: 1, ratio: 1 },
            { tag: "negative value", value: -1, maximum: 1, ratio: 0 },
            { tag: "a quarter", value: 25, maximum: 100, ratio: 0.25 }
        ]
    }

    function test_donutRatio(data) {
        const donut = createTemporaryObject(donutComponent, host, { value: data.value, maximum: data.maximum })
        compare(donut.ratio, data.ratio)
    }

    function test_donutRadius_data() {
        return [{ tag: "150", size: 150, radius: 63 }, { tag: "155", size: 155, radius: 65.5 }, { tag: "44", size: 44, radius: 10 }]
    }

    function test_donutRadius(data) {
        const donut = createTemporaryObject(donutComponent, host, { width: data.size, height: data.size + 30 })
        compare(donut.radius, data.radius)
    }

    // A quarter runs clockwise from twelve o'clock: the arc covers half past one, the track alone
    // half past seven.
    function test_donutArc() {
        const donut = createTemporaryObject(donutComponent, host)
        const image = painted(donut, { value: 0.25, maximum: 1 })
        const r = donut.radius
        const cx = 75
        const cy = 75
        const d = r * Math.SQRT1_2
        verify(near(image.pixel(Math.round(cx + d), Math.round(cy - d)), "#00ff00"))
        verify(!near(image.pixel(Math.round(cx - d), Math.round(cy + d)), "#00ff00"))
        verify(!near(image.pixel(Math.round(cx - d), Math.round(cy - d)), "#00ff00"), "not mirrored")
        compare(donut.centerText, "0%")
        compare(donut.centerCaption, "پیشرفت")
    }
}
