/*
 * Redirects the home and XDG variables of the test process into a fresh temporary folder and
 * builds the same view for child processes. The folder paths derive from the temporary directory,
 * not from the variables, so they hold whatever the environment says. Screen setup for offscreen
 * runs is separate: it happens once per process, during static initialisation, and children get it
 * through their environment.
 */
#include "testenvironment.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
// The variables saved and put back. One that the constructor newly redirects belongs here too, and
// in processEnvironment for the children.
const QByteArray kVariables[] = {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"};

// The template of the fresh folder: QTemporaryDir's own below the temporary folder, or one
// below the parent folder.
QString folderTemplate(const QString &parentFolder)
{
    // QTemporaryDir replaces the six X with random characters. An application named "demo" with
    // /tmp as temporary folder gives "/tmp/demo-XXXXXX".
    if (parentFolder.isEmpty()) {
        const QString name = QCoreApplication::applicationName();
        return QDir::tempPath() + QLatin1Char('/') + (name.isEmpty() ? QStringLiteral("qt_temp") : name) +
               QStringLiteral("-XXXXXX");
    }
    // QTemporaryDir creates only the last folder of its template, so the parent has to exist
    // first.
    QDir().mkpath(parentFolder);
    return parentFolder + QStringLiteral("/home-XXXXXX");
}

// The offscreen platform's one screen is 800x600 unless told otherwise, smaller than the window
// the program opens, which fits itself to its screen. Tests get a desktop's screen (1920x1200) and,
// to its right, the room a 1600x1000 screen leaves at a scale of 1.5 (1066x666).
QString offscreenPlatform()
{
    // Worked out on the first call and kept for the process. QSaveFile renames the finished file
    // into place, so another test process using the same path does not read half of it. If writing
    // fails, the plain platform with its default screen is used.
    static const QString platform = [] {
        const QString path = QDir::tempPath() + QStringLiteral("/korvane-offscreen-screens.json");
        QSaveFile file(path);
        const QByteArray json = R"({"screens": [)"
                                R"({"name": "desktop", "x": 0, "y": 0, "width": 1920, "height": 1200},)"
                                R"({"name": "scaled laptop", "x": 1920, "y": 0, "width": 1066, "height": 666}]})";
        if (!file.open(QIODevice::WriteOnly) || file.write(json) != json.size() || !file.commit())
            return QStringLiteral("offscreen");
        return QStringLiteral("offscreen:configfile=") + path;
    }();
    return platform;
}

// Before the application exists: a test run offscreen gets those screens.
[[maybe_unused]] const bool kScreensConfigured = [] {
    // Only the exact value "offscreen" is replaced; another platform, or an offscreen one with its
    // own options, stays as chosen.
    if (qgetenv("QT_QPA_PLATFORM") == "offscreen")
        qputenv("QT_QPA_PLATFORM", offscreenPlatform().toUtf8());
    return true;
}();
} // namespace

void applyKorvaneApplicationNames()
{
    QCoreApplication::setOrganizationName(QStringLiteral("Korvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Korvane"));
}

QSet<int> threadsOfThisProcess()
{
    // Linux keeps one folder per thread here, named by its id. The set is a snapshot and includes
    // the calling thread.
    QSet<int> ids;
    for (const QString &entry : QDir(QStringLiteral("/proc/self/task")).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        ids.insert(entry.toInt());
    return ids;
}

TestEnvironment::TestEnvironment() : TestEnvironment(QString())
{
}

TestEnvironment::TestEnvironment(const QString &parentFolder) : m_dir(folderTemplate(parentFolder))
{
    // Saved before the first qputenv below. With nested environments the inner one saves the outer
    // one's values, so they must be destroyed in reverse order.
    for (const QByteArray &name : kVariables)
        m_saved.insert(name, qgetenv(name.constData()));
    QDir().mkpath(configHome());
    QDir().mkpath(dataHome());
    QDir().mkpath(cacheHome());
    qputenv("HOME", root().toUtf8());
    qputenv("XDG_CONFIG_HOME", configHome().toUtf8());
    qputenv("XDG_DATA_HOME", dataHome().toUtf8());
    qputenv("XDG_CACHE_HOME", cacheHome().toUtf8());
}

TestEnvironment::~TestEnvironment()
{
    // This runs before m_dir is destroyed and removes the folder, so the variables stop pointing
    // into it first.
    for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
        qputenv(it.key().constData(), it.value());
}

QString TestEnvironment::appDataDir() const
{
    // Qt derives this from XDG_DATA_HOME and the application names at the time of the call. With
    // the names of applyKorvaneApplicationNames it is root()/data/Korvane/Korvane.
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QString TestEnvironment::settingsFile() const
{
    return configHome() + QStringLiteral("/Korvane/Korvane.conf");
}

QStringList TestEnvironment::processEnvironment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome());
    env.insert(QStringLiteral("XDG_DATA_HOME"), dataHome());
    env.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome());
    // Set whatever platform the test itself uses, so a child opens no window on a real display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), offscreenPlatform());
    return env.toStringList();
}

QString TestEnvironment::writeFile(const QString &name, const QByteArray &bytes) const
{
    // The name may contain folders, but they must exist already: "config/a.txt" works because the
    // constructor made that folder, while a missing one makes open fail.
    const QString path = root() + QLatin1Char('/') + name;
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size())
        return QString();
    return path;
}
