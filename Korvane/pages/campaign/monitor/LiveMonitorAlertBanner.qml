import QtQuick
import QtQuick.Controls
import Korvane

// The warning of the live monitor when the run needs the operator: uncertain deliveries, rows
// that wait for an account that is not ready, a queue that has stopped moving, rate-limit
// events or no account that may send the campaign. A board that could not be read shows its reader's error here
// instead, since none of those tests means anything then.
Rectangle {
    id: banner

    required property LiveMonitorState monitor

    readonly property int uncertain: monitor.queueValue("uncertain")
    readonly property bool stalled: monitor.board.stalled === true
    // The service's word on why rows wait with no account to send them.
    readonly property string waitingReason: monitor.board.waitingReason ? String(monitor.board.waitingReason) : ""
    readonly property int rateLimitEvents: monitor.n(monitor.board.rateLimitEvents)
    // Only a board of a campaign lists the accounts that may send it: the answer without a
    // campaign (none selected, none running) and the board before the first read carry an empty
    // list that says nothing about the connections.
    readonly property bool describesCampaign: monitor.n(monitor.board.campaignId) > 0
    readonly property bool noAccounts: describesCampaign && monitor.listValue("accounts").length === 0
    readonly property bool completed: monitor.campaignStatus === "completed"
        || monitor.campaignStatus === "completed_with_failures"
    readonly property bool readFailed: monitor.readFailed
    readonly property bool shown: readFailed
        || (!completed && (stalled || waitingReason !== "" || rateLimitEvents > 0 || uncertain > 0 || noAccounts))
    readonly property string alertText: readFailed ? "⚠ " + monitor.readError
        : uncertain > 0 ? "⚠ نتیجه نامشخص وجود دارد؛ ارسال خودکار ایمن متوقف می‌ماند تا بررسی شود."
        : waitingReason !== "" ? "⚠ " + waitingReason
        : stalled ? "⚠ صف کمپین برای مدتی بدون پیشرفت بوده است؛ وضعیت اتصال و حساب‌ها را بررسی کنید."
        : rateLimitEvents > 0 ? "⚠ رویداد محدودیت نرخ در این کمپین ثبت شده است."
        : "⚠ اتصال فعالی برای ادامه ارسال شناسایی نشده است."

    visible: shown
    implicitHeight: shown ? alertLabel.implicitHeight + 20 : 0
    radius: 14
    color: readFailed ? Theme.dangerLight : Theme.monitorAlert
    border.width: 1
    border.color: readFailed ? Theme.danger : uncertain > 0 ? monitor.orange
        : stalled || waitingReason !== "" ? monitor.red : Theme.border

    Label {
        id: alertLabel
        objectName: "alertLabel"
        anchors.fill: parent
        anchors.margins: 10
        text: banner.alertText
        font.family: Theme.fontFamily
        font.pixelSize: 11
        wrapMode: Text.WordWrap
        verticalAlignment: Text.AlignVCenter
        horizontalAlignment: Text.AlignLeft
        color: banner.readFailed ? Theme.dangerText : Theme.monitorAlertText
    }
}
