#pragma once

#include "controlclient.h"

#include <QJsonValue>
#include <QString>
#include <QStringList>

class ChildProgram;

// A person at the real program, through its test control channel: scripts evaluated in the
// window, waits for a state, clicks on what is shown (the wheel turned first when it lies out of
// sight) and keys typed into fields. Each step answers false with the reason in failure().
class ScriptedOperator
{
public:
    // The program whose channel the client is connected to; both outlive the operator's use.
    ScriptedOperator(ControlClient &control, ChildProgram &program) : m_control(control), m_program(program) {}

    bool ask(const QJsonObject &request, QJsonValue *value = nullptr, int timeoutMs = 60000);
    // Runs the function body in the window's context.
    bool eval(const QString &body, QJsonValue *value = nullptr);
    // Waits until the script answers something true (its answer in *value).
    bool waitFor(const QString &body, const QString &what, int timeoutMs = 30000, QJsonValue *value = nullptr);
    bool frames(int count = 2);
    // The item the script body returns, shown and enabled, scrolled into sight and at rest, then
    // pressed and released with the mouse.
    bool click(const QString &itemScript, const QString &what);
    bool clickNamed(const QString &objectName);
    bool typeInto(const QString &objectName, const QString &text);
    // The wheel turned over the views around the item until it is whole in sight.
    bool reveal(const QString &itemScript, const QString &what);
    // The warnings the program logged since the last look.
    bool log(QStringList *lines);

    QString failure() const { return m_failure; }

    // What a refused reveal asks the operator to wait for before turning the wheel again: the item
    // shown again (a list that loads anew hides its rows), the next frames (a popup on its way out
    // holds the wheel), or nothing (the refusal stands).
    enum class RevealWait { None, ItemShown, Frames };
    static RevealWait waitAfterRefusal(const QString &failure);

    // A script body that names the item with this object name, and a text as a script literal.
    static QString named(const QString &objectName);
    static QString quoted(const QString &text);

private:
    bool atRest(const QString &item);

    ControlClient &m_control;
    ChildProgram &m_program;
    QString m_failure;
};
