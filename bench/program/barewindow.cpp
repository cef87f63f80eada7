// The least a Qt Quick Controls program does before its first frame: a Material window with two
// Persian labels, and nothing of the program. bench_startup runs it beside the program in the
// same run and home, as the floor that the program's first frame is compared with. It prints
// its first frame as the program does ("First frame startupMs=N", counted from the application
// object) and keeps running until it is ended. With a path it loads the same document from that
// file (written there when missing), so that Qt's cache of compiled documents in the home makes a
// later start differ from the first as the program's does.
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickStyle>
#include <QQuickWindow>
#include <atomic>
#include <cstdio>

namespace {

const char kDocument[] = R"(import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
ApplicationWindow {
    width: 1200; height: 900; visible: true
    Material.theme: Material.Light
    Column {
        anchors.centerIn: parent
        Label { text: "ورود به ولمورا" }
        Label { text: "نام کاربری و رمز عبور را وارد کنید" }
    }
}
)";

} // namespace

int main(int argc, char *argv[])
{
    QGuiApplication app(argc, argv);
    QElapsedTimer clock;
    clock.start();
    QGuiApplication::setLayoutDirection(Qt::RightToLeft);
    QQuickStyle::setStyle(QStringLiteral("Material"));
    QQmlApplicationEngine engine;
    const QStringList args = QCoreApplication::arguments();
    if (args.size() > 1) {
        QFile file(args.at(1));
        if (!file.exists() && (!file.open(QIODevice::WriteOnly) || file.write(kDocument) < 0))
            return 1;
        file.close();
        engine.load(QUrl::fromLocalFile(args.at(1)));
    } else {
        engine.loadData(QByteArray(kDocument), QUrl(QStringLiteral("bare:/BareWindow.qml")));
    }
    if (engine.rootObjects().isEmpty())
        return 1;
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().constFirst());
    if (!window)
        return 1;
    std::atomic<bool> seen{false};
    // Direct, as the program's own frame watch: the render thread swaps.
    QObject::connect(
        window, &QQuickWindow::frameSwapped, window,
        [&clock, &seen] {
            if (!seen.exchange(true)) {
                std::printf("[bare] First frame startupMs=%lld\n", static_cast<long long>(clock.elapsed()));
                std::fflush(stdout);
            }
        },
        Qt::DirectConnection);
    return app.exec();
}
