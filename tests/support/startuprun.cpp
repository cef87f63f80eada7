/*
 * Starts a program in a test's private home, waits for it to end and turns its exit status and two
 * output streams into a StartupRun. Both public run functions pass through one helper and differ
 * only in whether root drops to the unprivileged user first. The effective user id decides that
 * switch and the handover of the home alike, so the two agree.
 */
#include "startuprun.h"

#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// nobody and nogroup on Debian.
constexpr uid_t kUnprivilegedUid = 65534;
constexpr gid_t kUnprivilegedGid = 65534;

StartupRun run(const TestEnvironment &env, const QString &program, const QStringList &args, const QStringList &extraEnv,
               bool unprivileged)
{
    // The extra entries come last because QProcess keeps the later of two entries for one name, so
    // a caller can override the home's variables.
    QProcess process;
    process.setEnvironment(env.processEnvironment() + extraEnv);
    process.setWorkingDirectory(env.root());
    // Runs in the child between fork and exec, so the test's own umask stays as it was.
    process.setChildProcessModifier([] { ::umask(022); });
    // Only root can switch users. setpriv asks for a decision on the supplementary groups when the
    // group changes, and clearing them keeps root's groups from granting access. The "--" ends
    // setpriv's own options.
    if (unprivileged && unprivilegedUserIsAnotherUser())
        process.start(QStringLiteral("setpriv"),
                      QStringList{QStringLiteral("--reuid=%1").arg(kUnprivilegedUid),
                                  QStringLiteral("--regid=%1").arg(kUnprivilegedGid), QStringLiteral("--clear-groups"),
                                  QStringLiteral("--"), program} +
                          args);
    else
        process.start(program, args);
    StartupRun result;
    // A bound, not a wait: a start takes seconds, but well over a minute in a sanitized build.
    if (!process.waitForFinished(300000)) {
        // The result keeps exitCode -1000 and an empty log. A program that could not be started
        // also ends up here, without the wait. The second wait reaps the killed child before the
        // QProcess is destroyed.
        process.kill();
        process.waitForFinished();
        return result;
    }
    result.exitCode = process.exitStatus() == QProcess::CrashExit ? -2000 : process.exitCode();
    result.errors = QString::fromUtf8(process.readAllStandardError());
    // Standard output may mix other text with the reports, so only lines beginning with a brace
    // are parsed. Dialogs add up in order, while a later report without a "dialog" key replaces
    // the facts before it.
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

} // namespace

QString StartupRun::summary() const
{
    const QString ending = exitCode == -1000   ? QStringLiteral("did not end within the bound")
                           : exitCode == -2000 ? QStringLiteral("crashed")
                                               : QStringLiteral("exit code %1").arg(exitCode);
    return ending + QStringLiteral("; the log's end:\n") + errors.right(800);
}

StartupRun runStartup(const TestEnvironment &env, const QString &program, const QStringList &args,
                      const QStringList &extraEnv)
{
    return run(env, program, args, extraEnv, false);
}

// Does not hand over the home itself: when the test is root, handHomeToUnprivilegedUser must come
// first, since a QTemporaryDir is open to its owner only.
StartupRun runStartupUnprivileged(const TestEnvironment &env, const QString &program, const QStringList &args,
                                  const QStringList &extraEnv)
{
    return run(env, program, args, extraEnv, true);
}

bool unprivilegedUserIsAnotherUser()
{
    return ::geteuid() == 0;
}

bool handHomeToUnprivilegedUser(const TestEnvironment &env)
{
    if (!unprivilegedUserIsAnotherUser())
        return true;
    // lchown changes a symbolic link itself, so a link out of the home leaves its target's owner
    // alone.
    const auto give = [](const QString &path) {
        return ::lchown(QFile::encodeName(path).constData(), kUnprivilegedUid, kUnprivilegedGid) == 0;
    };
    // The iterator yields what is below the root but not the root, which is therefore given
    // separately.
    bool ok = give(env.root());
    QDirIterator it(env.root(), QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    // The call stands before "&& ok" so that one failure does not stop the remaining entries from
    // being handed over.
    while (it.hasNext())
        ok = give(it.next()) && ok;
    return ok;
}

QString startupProbePath()
{
    return QStringLiteral(KORVANE_BINARY_DIR "/tests/program/startup_probe");
}
