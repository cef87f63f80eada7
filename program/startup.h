#pragma once

// `appKorvane` starts in Persian (Iran) with right-to-left layout, the Material style and the
// Vazirmatn fonts, and shows its window; "--start-hidden" (used by the autorun entry) keeps it in
// the notification area when autorun and start-hidden are both on and a notification area exists.
//
// `KORVANE_QML_DOCUMENT` names another window document than the built-in one (the start-up tests
// use it for the "no root object" path). `KORVANE_TIME_SCALE=f` (0 < f <= 1) sets the factor of
// `TimeScale` (`base/clock.h`), so that the timers whose intervals go through `TimeScale::scaled`
// (polling, retries, the campaign run's safety, scheduler and outbox poll) run at f times their
// length, and logs that it does; unset, or any other value, leaves them as they are. A connection's
// minimum pause between messages is the operator's setting and stays in real seconds: the campaign
// run's sequential pump waits it, and its other waits, with unscaled timers, and the lanes measure
// it on the clock.

#include <QFont>
#include <QList>
#include <QtGlobal>
#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// What a program built on the start-up adds to it (the test program's control channel): made
// once the QML engine exists, before the window's document loads; told of the window as soon as
// its login is loaded (before its first frame), and again once the services behind the login and
// the rest of the window are made; destroyed before the engine.
class StartupExtension
{
public:
    virtual ~StartupExtension() = default;
    virtual void loginLoaded(QQmlEngine *engine, QQuickWindow *window)
    {
        Q_UNUSED(engine);
        Q_UNUSED(window);
    }
    virtual void windowLoaded(QQmlEngine *engine, QQuickWindow *window) = 0;
};

using StartupExtensionFactory = std::function<std::unique_ptr<StartupExtension>()>;

// The faces (family, pixel size, weight) of the texts of the window's first frame, the login and
// the title bar: the start-up has them ready on the interface thread before the window's document
// loads.
QList<QFont> loginFaces();

// Builds the object graph of the desktop program, runs the event loop and tears everything
// down in a fixed order. Answers the process exit code.
int runKorvane(int argc, char *argv[], const StartupExtensionFactory &extension = {});
