#pragma once

#include <functional>
#include <memory>

class QQmlEngine;
class QQuickWindow;

// What a program built on the start-up adds to it (the test program's control channel): made
// once the QML engine exists, before the window's document loads; told of the window once it
// is loaded; destroyed before the engine.
class StartupExtension
{
public:
    virtual ~StartupExtension() = default;
    virtual void windowLoaded(QQmlEngine *engine, QQuickWindow *window) = 0;
};

using StartupExtensionFactory = std::function<std::unique_ptr<StartupExtension>()>;

// Builds the object graph of the desktop program, runs the event loop and tears everything
// down in a fixed order. Answers the process exit code.
int runKorvane(int argc, char *argv[], const StartupExtensionFactory &extension = {});
