#pragma once

#include <QObject>
#include <QSize>
#include <QWindow>
#include <functional>

// What the program outside the window asks of it: another start or the notification area wants
// the window shown, the notification area's menu wants the program left. The window binds to
// the signals; each request is delivered from the event loop, never inside the caller's call.
class WindowRequests : public QObject
{
    Q_OBJECT
    // A usable notification area exists, so that closing the window can keep the program running.
    Q_PROPERTY(bool backgroundTrayEnabled READ backgroundTrayEnabled NOTIFY backgroundTrayEnabledChanged)
    // The services behind the login (shop, campaigns, accounts, the bot session) exist, so that the
    // window may make what works on them. The start-up shows the login first and makes them after
    // its first frame; a window without the start-up has them from the beginning.
    Q_PROPERTY(bool servicesReady READ servicesReady NOTIFY servicesReadyChanged)

public:
    explicit WindowRequests(QObject *parent = nullptr) : QObject(parent) {}

    bool backgroundTrayEnabled() const { return m_backgroundTrayEnabled; }
    void setBackgroundTrayEnabled(bool enabled);

    bool servicesReady() const { return m_servicesReady; }
    void setServicesReady(bool ready);
    // Makes the services now, when they are not there yet (the window needs them at once: the
    // program is being left); the start-up's handler does it.
    Q_INVOKABLE void needServices();
    void setServicesHandler(std::function<void()> handler) { m_servicesHandler = std::move(handler); }

    // Fits a remembered size and place (another screen, another scale) to the available geometry
    // (without panels and docks) of the screen that holds the window's middle, the primary
    // screen when none does, so that its title bar and sidebar are on it; what fits stays as it
    // was. On a screen smaller than the window's minimum the minimum gives way to the screen.
    // The window never takes more device pixels than the screen has, at any scale. Answers the
    // size the window was made smaller to, an empty size when its size stayed.
    Q_INVOKABLE QSize fitToScreen(QWindow *window) const;

    // Queued: the window shows itself (restored, raised, activated).
    Q_INVOKABLE void requestShow();
    // Queued: the window shows itself and asks whether to leave the program.
    Q_INVOKABLE void requestExit();
    // Leaves the program: its event loop ends. A test's window stands in a handler that records
    // the exit instead.
    Q_INVOKABLE void quit();
    void setQuitHandler(std::function<void()> handler) { m_quitHandler = std::move(handler); }

signals:
    void backgroundTrayEnabledChanged();
    void servicesReadyChanged();
    void showRequested();
    void exitRequested();

private:
    bool m_backgroundTrayEnabled = false;
    bool m_servicesReady = true;
    std::function<void()> m_servicesHandler;
    std::function<void()> m_quitHandler;
};
