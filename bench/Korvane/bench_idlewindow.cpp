// The cost of the signed-in main window while nothing happens: the real window document on the
// real back end (as tst_mainwindow builds it), signed in and active, left alone.
//
//   bench_idlewindow [--idle-s 60] [--settle-s 5]
//
// Runs on the platform QT_QPA_PLATFORM names (offscreen when it names none and there is no
// display). After --settle-s seconds it counts, over --idle-s seconds, the CPU time of the
// process (user and system) and the frames the window drew. Beside them, as the raw baseline of
// the same run: the same figures for a bare window holding one item, measured first.
// Goal: under 0.1 % of one core, no frame.
#include "bench/threadtimes.h"
#include "mainwindowrig.h"
#include "support/testenvironment.h"

#include <QApplication>
#include <QEventLoop>
#include <QLocale>
#include <QQuickItem>
#include <QQuickStyle>
#include <QQuickWindow>
#include <QTimer>
#include <QtQml/qqmlextensionplugin.h>
#include <cstdio>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

namespace {

// Runs the event loop (sleeping while nothing happens) for ms.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Idle
{
    double cpuPercent = 0;
    int frames = 0;
};

// Settles, then measures the window left alone.
Idle measure(QQuickWindow *window, int settleS, int idleS)
{
    runFor(settleS * 1000);
    int frames = 0;
    const auto counter = QObject::connect(
        window, &QQuickWindow::frameSwapped, window, [&frames] { ++frames; }, Qt::DirectConnection);
    const double before = ThreadTimes::processCpuMs() / 1e3;
    runFor(idleS * 1000);
    const double used = ThreadTimes::processCpuMs() / 1e3 - before;
    QObject::disconnect(counter);
    return {100.0 * used / double(idleS), frames};
}

} // namespace

int main(int argc, char *argv[])
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    int idleS = 60;
    int settleS = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args.at(i) == QLatin1String("--idle-s"))
            idleS = args.at(i + 1).toInt();
        else if (args.at(i) == QLatin1String("--settle-s"))
            settleS = args.at(i + 1).toInt();
    }
    applyKorvaneApplicationNames();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QLocale::setDefault(QLocale(QLocale::Persian, QLocale::Iran));
    QQuickStyle::setStyle(QStringLiteral("Material"));
    TestEnvironment environment;
    std::printf("platform %s, idle %d s after %d s to settle\n", qPrintable(QGuiApplication::platformName()), idleS,
                settleS);

    Idle bare;
    {
        QQuickWindow window;
        window.resize(1200, 900);
        auto *rectangle = new QQuickItem(window.contentItem());
        rectangle->setSize(QSizeF(100, 100));
        window.show();
        window.requestActivate();
        bare = measure(&window, settleS, idleS);
    }

    MainWindowRig::registerTypes();
    MainWindowRig rig;
    if (!rig.open() || !rig.signIn()) {
        std::fprintf(stderr, "the window did not open or sign in\n");
        return 1;
    }
    rig.window()->requestActivate();
    const Idle signedIn = measure(rig.window(), settleS, idleS);
    QQuickItem *focus = rig.window()->activeFocusItem();
    std::printf("signed-in window  idle CPU %7.3f %% of one core, %d frames  (goal < 0.1 %%, no frame)\n",
                signedIn.cpuPercent, signedIn.frames);
    std::printf("raw: bare window  idle CPU %7.3f %% of one core, %d frames\n", bare.cpuPercent, bare.frames);
    std::printf("focus at the end: %s %s\n", focus ? focus->metaObject()->className() : "nothing",
                focus ? qPrintable(focus->objectName()) : "");
    return 0;
}
