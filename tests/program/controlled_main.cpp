// The desktop program with the test control channel, for the test that walks the real program
// as a scripted operator: the same start-up as appKorvane, plus the channel when
// KORVANE_TEST_CONTROL asks for one. It is built for the tests only and never installed.
#include "program/startup.h"
#include "program/testcontrol.h"

#include <memory>

namespace {

class ControlChannel : public StartupExtension
{
public:
    // The channel's log of warnings starts here, before the window's document is loaded.
    ControlChannel() : m_control(TestControl::fromEnvironment()) {}

    // The login is drawn first: the scripts reach the window from then on, and the services
    // once they are made.
    void loginLoaded(QQmlEngine *engine, QQuickWindow *window) override
    {
        if (m_control)
            m_control->attach(engine, window);
    }
    void windowLoaded(QQmlEngine *, QQuickWindow *) override
    {
        if (m_control)
            m_control->servicesMade();
    }

private:
    std::unique_ptr<TestControl> m_control;
};

} // namespace

int main(int argc, char *argv[])
{
    return runKorvane(argc, argv, [] { return std::make_unique<ControlChannel>(); });
}
