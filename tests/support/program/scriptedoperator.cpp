/*
 * Turns the steps of a person at the window into requests on the control channel. ask() sends
 * nearly all of them and records why one failed; waitFor() and atRest() build on it by looking
 * again frame after frame, and click() and typeInto() wait, reveal and let the item settle before
 * they send input. Success does not clear m_failure, so failure() has a meaning only right after a
 * step answered false. Retries depend on phrases in the program's refusals, so those phrases and
 * the checks here must change together.
 */
#include "scriptedoperator.h"

#include "childprogram.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace {

// Follows JavaScript's idea of truth for what JSON can carry: 0, an empty string and null are
// false, while an empty array or object is true. A missing value counts as false.
bool truthy(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return value.toDouble() != 0;
    case QJsonValue::String:
        return !value.toString().isEmpty();
    case QJsonValue::Array:
    case QJsonValue::Object:
        return true;
    default:
        return false;
    }
}

} // namespace

// Lets the JSON writer do the escaping. The text goes into an array of one element and the
// brackets are cut off again: a"b becomes ["a\"b"] and then "a\"b", quotes included.
QString ScriptedOperator::quoted(const QString &text)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
}

// Gives a function body with its return, as the "item" of a request needs. Where an expression is
// needed, callers wrap the body in a function that is called on the spot.
QString ScriptedOperator::named(const QString &objectName)
{
    return QStringLiteral("return control.find(%1)").arg(quoted(objectName));
}

bool ScriptedOperator::ask(const QJsonObject &request, QJsonValue *value, int timeoutMs)
{
    // Checked first so that the failure tells how the program ended, with its log, instead of
    // reporting a closed channel.
    if (!m_program.isRunning()) {
        m_failure = QStringLiteral("the program %1:\n%2").arg(m_program.state(), m_program.logTail());
        return false;
    }
    const ControlClient::Answer answer = m_control.request(request, timeoutMs);
    if (!answer.ok) {
        // Both of ControlClient's messages about a lost channel contain "closed". The program is
        // then probably ending, so it gets up to ten seconds to do so and state() can name the
        // exit; after other refusals nothing is waited for.
        m_program.waitForEnd(answer.error.contains(QLatin1String("closed")) ? 10000 : 0);
        m_failure = QStringLiteral("%1 failed: %2\nrequest: %3")
                        .arg(request.value(QStringLiteral("op")).toString(), answer.error,
                             QString::fromUtf8(QJsonDocument(request).toJson(QJsonDocument::Compact)).left(400));
        if (!m_program.isRunning())
            m_failure += QStringLiteral("\nthe program %1:\n%2").arg(m_program.state(), m_program.logTail());
        return false;
    }
    if (value)
        *value = answer.value;
    return true;
}

bool ScriptedOperator::eval(const QString &body, QJsonValue *value)
{
    return ask({{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), body}}, value);
}

// Evaluates the script at least once, even with a timeout of 0. The clock is read only after a
// false answer, so a slow request can make the wait longer than timeoutMs.
bool ScriptedOperator::waitFor(const QString &body, const QString &what, int timeoutMs, QJsonValue *value)
{
    QElapsedTimer clock;
    clock.start();
    QJsonValue answer;
    while (true) {
        if (!eval(body, &answer))
            return false;
        if (truthy(answer)) {
            if (value)
                *value = answer;
            return true;
        }
        if (clock.elapsed() > timeoutMs) {
            m_failure = QStringLiteral("waited %1 ms in vain for %2; the last answer: %3")
                            .arg(timeoutMs)
                            .arg(what, QString::fromUtf8(QJsonDocument(QJsonArray{answer}).toJson()));
            return false;
        }
        // The program goes on meanwhile; the next frame is the earliest change worth a look.
        if (!frames(1))
            return false;
    }
}

bool ScriptedOperator::frames(int count)
{
    return ask({{QStringLiteral("op"), QStringLiteral("frames")}, {QStringLiteral("count"), count}});
}

// Compares the item's centre in the window, in whole pixels, from one frame to the next until two
// looks agree. An item that is not found answers null, which equals the empty start value and ends
// the loop at once. Running out of the 20 seconds is no failure either: true means only that the
// program kept answering, and the request that follows judges the item.
bool ScriptedOperator::atRest(const QString &item)
{
    const QString where = QStringLiteral("const it = %1; if (!it) return null; "
                                         "const p = it.mapToItem(null, it.width / 2, it.height / 2); "
                                         "return [Math.round(p.x), Math.round(p.y)]")
                              .arg(item);
    QElapsedTimer clock;
    clock.start();
    QJsonValue before, after;
    do {
        before = after;
        if (!frames(1) || !eval(where, &after))
            return false;
    } while (after != before && clock.elapsed() < 20000);
    return true;
}

// Sorts a refusal by its wording. The phrases about the item are tested first, so they win when a
// text also contains " for now ".
ScriptedOperator::RevealWait ScriptedOperator::waitAfterRefusal(const QString &failure)
{
    if (failure.contains(QLatin1String("the script named no item")) ||
        failure.contains(QLatin1String("the item is hidden")))
        return RevealWait::ItemShown;
    return failure.contains(QLatin1String(" for now ")) ? RevealWait::Frames : RevealWait::None;
}

bool ScriptedOperator::reveal(const QString &itemScript, const QString &what)
{
    // Each look is at what was drawn: an item made since the last frame has no place in its
    // layout yet, and the view's extent is the one before it came.
    // A dialog just closed holds the wheel while it fades out: the operator waits for the next
    // frames and turns it again. A list that loads anew hides its rows meanwhile: the operator
    // waits for the row to be shown again.
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    // Measures an unbroken run of refusals: each reveal that succeeds restarts it, so a long
    // scroll does not use up the 20 seconds.
    QElapsedTimer held;
    held.start();
    for (int notch = 0; notch < 400; ++notch) {
        if (!atRest(item))
            return false;
        QJsonValue where;
        if (!ask({{QStringLiteral("op"), QStringLiteral("reveal")}, {QStringLiteral("item"), itemScript}}, &where)) {
            const ScriptedOperator::RevealWait wait = ScriptedOperator::waitAfterRefusal(m_failure);
            // When the wait itself fails, control falls through to the error below, and m_failure
            // then holds the reason of that wait.
            if (wait != ScriptedOperator::RevealWait::None && held.elapsed() < 20000 &&
                (wait == ScriptedOperator::RevealWait::ItemShown
                     ? waitFor(QStringLiteral("const it = %1; return !!it && it.visible").arg(item),
                               what + QStringLiteral(" shown again"))
                     : frames(2))) {
                // Cancels the loop's increment, so that the 400 count only turns of the wheel that
                // were accepted; refusals are limited by the held clock instead.
                --notch;
                continue;
            }
            m_failure = what + QStringLiteral(": ") + m_failure;
            return false;
        }
        held.restart();
        if (where.toObject().value(QStringLiteral("inView")).toBool())
            return true;
    }
    m_failure = QStringLiteral("400 notches of the wheel did not bring %1 into sight").arg(what);
    return false;
}

bool ScriptedOperator::click(const QString &itemScript, const QString &what)
{
    const QString item = QStringLiteral("(function() { %1 })()").arg(itemScript);
    if (!waitFor(QStringLiteral("const it = %1; return !!it && it.visible && it.enabled").arg(item),
                 what + QStringLiteral(" shown and enabled")))
        return false;
    QElapsedTimer clock;
    clock.start();
    QString refusal;
    // Each try reveals the item and lets it settle again, because the layout may have moved while
    // the last refusal was waited out.
    while (clock.elapsed() < 20000) {
        if (!reveal(itemScript, what) || !atRest(item))
            return false;
        // Sent past ask(), since a refusal is not yet a failure here: its bare text decides
        // whether to try again.
        const ControlClient::Answer answer =
            m_control.request({{QStringLiteral("op"), QStringLiteral("click")}, {QStringLiteral("item"), itemScript}});
        if (answer.ok)
            return true;
        refusal = answer.error;
        if (!m_program.isRunning())
            return ask({{QStringLiteral("op"), QStringLiteral("log")}}); // fails, naming how the program ended
        // Only a cover on its way in or out is waited for; anything else would stop a person too.
        if (!refusal.contains(QLatin1String("for now")))
            break;
        if (!frames(2))
            return false;
    }
    m_failure = QStringLiteral("%1 could not be clicked: %2").arg(what, refusal);
    return false;
}

bool ScriptedOperator::clickNamed(const QString &objectName)
{
    return click(named(objectName), objectName);
}

// Waits, reveals and settles as click() does, but sends the keys just once: a refusal is final.
bool ScriptedOperator::typeInto(const QString &objectName, const QString &text)
{
    const QString item = QStringLiteral("control.find(%1)").arg(quoted(objectName));
    if (!waitFor(QStringLiteral("const it = %1; return !!it && it.visible && it.enabled").arg(item),
                 objectName + QStringLiteral(" shown and enabled")))
        return false;
    if (!reveal(named(objectName), objectName) || !atRest(item))
        return false;
    return ask({{QStringLiteral("op"), QStringLiteral("type")},
                {QStringLiteral("item"), named(objectName)},
                {QStringLiteral("text"), text}});
}

// Appends to *lines without clearing it, so a caller can gather several looks in one list.
bool ScriptedOperator::log(QStringList *lines)
{
    QJsonValue value;
    if (!ask({{QStringLiteral("op"), QStringLiteral("log")}}, &value))
        return false;
    for (const QJsonValue &line : value.toArray())
        lines->append(line.toString());
    return true;
}
