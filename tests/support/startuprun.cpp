#include "startuprun.h"

#include <QJsonDocument>
#include <QProcess>
#include <sys/stat.h>

StartupRun runStartup(const TestEnvironment &env, const QString &program, const QStringList &args,
                      const QStringList &extraEnv)
{
    QProcess process;
    process.setEnvironment(env.processEnvironment() + extraEnv);
    process.setWorkingDirectory(env.root());
    process.setChildProcessModifier([] { ::umask(022); });
    process.start(program, args);
    StartupRun result;
    // A bound, not a wait: a start takes seconds, but well over a minute in a sanitized build.
    if (!process.waitForFinished(300000)) {
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    for (const QByteArray &line : process.readAllStandardOutput().split('\n')) {
        if (!line.startsWith('{'))
            continue;
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("dialog")))
            result.dialogs.append(object.value(QLatin1String("dialog")).toObject());
        else
            result.facts = object;
    }
    return result;
}

QString startupProbePath()
{
    return QStringLiteral(KORVANE_BINARY_DIR "/tests/program/startup_probe");
}
