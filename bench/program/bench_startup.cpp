// `bench_startup [--sizes 0,150] [--trace-s 30] [--idle-s 60] [--late-s 120] [--runs 3]
// [--files FOLDER] [--platform offscreen|xvfb]` starts the real program offscreen (or on an X
// server of its own, Xvfb) on a new database and on files of the given sizes (MB) made by the
// bot-data filler, and prints the first frame, the longest frame gap, when the audit reported,
// resident memory at 10 s and at `--late-s`, the process's CPU in the 10 s after the first frame and
// in the 10 s after those (an ordinary start runs the quick check only), and idle CPU, beside the
// file's `sqlite3` integrity
// check; then the first frame of a second, ordinary start in the same home, and for both starts
// the interface thread's CPU time up to the first frame (what a loaded machine hardly stretches).
// `--runs` repeats every size on a fresh copy of the file and ends with min / median per size;
// `--files` keeps the filled files for later runs.

// Start-up of the real program, offscreen, on a new database and on large files made by the
// project's filler (bench/database/botdatafill.h: messages of 20,000 users).
//
//   bench_startup [--sizes 0,150] [--trace-s 30] [--idle-s 60] [--late-s 120] [--dir FOLDER]
//                 [--runs 1] [--files FOLDER] [--platform offscreen|xvfb]
//
// Sizes are in MB; 0 is a first start without a file. For each, the program runs in a home
// of its own with KORVANE_FRAME_TRACE_MS set, so that it keeps its window drawing for the
// first --trace-s seconds and logs the longest gap between two frames. Printed: the time of
// the first frame (the program logs it from the window's first frameSwapped), the longest
// frame gap, when the integrity audit reported, resident memory at 10 s and at --late-s,
// and the CPU time over --idle-s idle seconds after the trace. Beside them, as the raw
// baseline of the same file, the time `sqlite3 FILE "PRAGMA integrity_check"` takes: what
// every start used to wait for before the window appeared.
//
// The QML load (the window document and everything it makes before the first frame; the
// module's documents are compiled into the program) is printed beside its raw side: the same
// program, same home and same start-up, loading a window of one label instead
// (KORVANE_QML_DOCUMENT), up to its first frame. The difference is what the window costs.
//
// After each run the program starts once more in the same home, up to its first frame: an
// ordinary start, without the first start's schema creation and password setup. For both
// starts the interface thread's CPU time up to the first frame is printed too: the other
// programs on a shared machine stretch the wall clock of a start, hardly its CPU time, so a
// cost that grows with the file shows there first.
//
// --runs starts the program that many times per size, each run on a fresh copy of the same
// filled file and the sizes one after the other within a run, and ends with the minimum and
// the median of each figure per size. --files keeps the filled files in FOLDER
// (filled-<MB>.db) and reuses them: a 1 GB fill takes minutes, a copy seconds.
//
// --platform xvfb runs every start, the raw window's too, on the X server Xvfb (package xvfb)
// that the benchmark starts for itself, through Qt's xcb platform: the frames are then drawn
// and put on a screen as on a desktop, which offscreen leaves out. Run under
// `taskset -c 0,1` for the figures of a two-core machine.
#include "bench/database/botdatafill.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <sched.h>
#include <unistd.h>

namespace {

struct Options
{
    QList<qint64> sizes = {0, 150};
    int traceS = 30;
    int idleS = 60;
    int lateS = 120;
    QString folder;
    int runs = 1;
    QString filesFolder;
    QString platform = QStringLiteral("offscreen");
    QString display; // set once the benchmark's own X server runs
};

// Messages per MB of file, as the filler lays them out (6 M messages make about 1.03 GB).
constexpr qint64 kMessagesPerMb = 5800;

// The window after the first frame over which the process's CPU is measured: a start is done
// once the program is idle within it.
constexpr qint64 kAfterFrameMs = 10000;

qint64 residentKb(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    return -1;
}

// User plus system time of the process (or of one of its threads), in clock ticks.
qint64 cpuTicks(qint64 pid, qint64 thread = -1)
{
    QFile stat(thread < 0 ? QStringLiteral("/proc/%1/stat").arg(pid)
                          : QStringLiteral("/proc/%1/task/%2/stat").arg(pid).arg(thread));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold blanks.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return fields.value(11).toLongLong() + fields.value(12).toLongLong();
}

double sqliteIntegrityMs(const QString &path, const QString &pragma = QStringLiteral("PRAGMA integrity_check"))
{
    QElapsedTimer timer;
    timer.start();
    QProcess sqlite;
    sqlite.start(QStringLiteral("sqlite3"), {path, pragma});
    if (!sqlite.waitForFinished(-1) || sqlite.exitCode() != 0)
        return -1;
    return double(timer.nsecsElapsed()) / 1e6;
}

// Reads the file once, so that every run starts from a warm page cache.
void warm(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return;
    while (!file.read(1 << 20).isEmpty()) {
    }
}

// A copy that is on the disk before the program starts: a gigabyte of dirty pages would make
// the program's first fdatasync (its settings, its first commit) wait for their write-back,
// which an operator's file, written over months, never does.
bool copyDurably(const QString &from, const QString &to)
{
    if (!QFile::copy(from, to))
        return false;
    QFile copy(to);
    return copy.open(QIODevice::ReadWrite) && ::fsync(copy.handle()) == 0;
}

struct Figures
{
    double firstFrameMs = -1;
    double longestGapMs = -1;
    int frames = -1;
    double auditReportedMs = -1;
    qint64 rssEarlyKb = -1;
    qint64 rssLateKb = -1;
    double idleCpuPercent = -1;
    // The process's CPU over the 10 s after the first frame, and over the 10 s after those
    // (goal: idle, below 5 % of one core, within 10 s of the first frame).
    double afterFrameCpuPercent = -1;
    double settledCpuPercent = -1;
    double firstFrameCpuMs = -1;
    double laterFirstFrameMs = -1;
    double laterFirstFrameCpuMs = -1;
    double qmlLoadMs = -1;
    double rawFirstFrameMs = -1;
    double rawFirstFrameCpuMs = -1;
    double rawQmlLoadMs = -1;
    qint64 rawRssKb = -1;
    // The bare Material window of the same run, first and later start, and its memory.
    double bareFirstFrameMs = -1;
    double bareLaterFirstFrameMs = -1;
    qint64 bareRssKb = -1;
    // Resident memory at the first frame of a start that then signs in, and 5 s after the
    // sign-in made the shell (goal <= 100 MB).
    qint64 signInBeforeKb = -1;
    qint64 signedInRssKb = -1;
    bool rssAt10s = false;
    QString failure;
};

// The environment of a program started in HOME, on the benchmark's platform.
QProcessEnvironment environmentFor(const QString &home, const Options &options)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home + QStringLiteral("/data"));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home + QStringLiteral("/cache"));
    if (options.display.isEmpty()) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("DISPLAY"), options.display);
    }
    return env;
}

// Runs the program (or another executable with its arguments) in HOME; with firstFrameOnly it
// ends it at its first frame (or after a minute without one), with a document the program loads
// it in place of its window.
Figures runProgram(const QString &home, const Options &options, bool firstFrameOnly = false,
                   const QString &document = QString(), const QString &executable = QStringLiteral(KORVANE_APP_PATH),
                   const QStringList &arguments = {})
{
    Figures figures;
    QProcessEnvironment env = environmentFor(home, options);
    env.insert(QStringLiteral("KORVANE_FRAME_TRACE_MS"), QString::number(options.traceS * 1000));
    if (!document.isEmpty())
        env.insert(QStringLiteral("KORVANE_QML_DOCUMENT"), document);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.setProcessChannelMode(QProcess::MergedChannels);
    QElapsedTimer clock;
    clock.start();
    program.start(executable, arguments);
    if (!program.waitForStarted()) {
        figures.failure = QStringLiteral("program did not start");
        return figures;
    }
    const qint64 pid = program.processId();
    static const QRegularExpression firstFrame(QStringLiteral("First frame startupMs= ?(\\d+)"));
    static const QRegularExpression qmlLoad(QStringLiteral("QML engine load finished .*loadMs= ?(\\d+)"));
    static const QRegularExpression trace(QStringLiteral("Frame trace: frames=(\\d+) longestGapMs=([\\d.]+)"));
    const qint64 idleFromMs = qint64(options.traceS) * 1000 + 2000;
    const qint64 idleToMs = idleFromMs + qint64(options.idleS) * 1000;
    const qint64 endMs = firstFrameOnly ? 60000 : qMax<qint64>(idleToMs, qint64(options.lateS) * 1000);
    qint64 idleStartTicks = -1;
    qint64 frameTicks = -1;
    qint64 frameAtMs = -1;
    qint64 settledTicks = -1;
    qint64 settledAtMs = -1;
    QByteArray pending;
    while (clock.elapsed() < endMs && program.state() == QProcess::Running &&
           !(firstFrameOnly && figures.firstFrameMs >= 0)) {
        program.waitForReadyRead(50);
        pending += program.readAll();
        qsizetype newline;
        while ((newline = pending.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(pending.left(newline));
            pending.remove(0, newline + 1);
            if (const auto m = firstFrame.match(line); m.hasMatch() && figures.firstFrameMs < 0) {
                figures.firstFrameMs = m.captured(1).toDouble();
                // The interface thread's own time, which the other programs on the machine
                // do not stretch as they stretch the wall clock. Its id is the process's.
                figures.firstFrameCpuMs = 1000.0 * double(cpuTicks(pid, pid)) / double(sysconf(_SC_CLK_TCK));
                figures.rssEarlyKb = residentKb(pid);
                frameTicks = cpuTicks(pid);
                frameAtMs = clock.elapsed();
            }
            if (const auto m = qmlLoad.match(line); m.hasMatch())
                figures.qmlLoadMs = m.captured(1).toDouble();
            if (const auto m = trace.match(line); m.hasMatch()) {
                figures.frames = m.captured(1).toInt();
                figures.longestGapMs = m.captured(2).toDouble();
            }
            if ((line.contains(QLatin1String("Database integrity audit complete")) ||
                 line.contains(QLatin1String("Database quick check complete"))) &&
                figures.auditReportedMs < 0)
                figures.auditReportedMs = double(clock.elapsed());
        }
        const qint64 now = clock.elapsed();
        if (frameTicks >= 0 && figures.afterFrameCpuPercent < 0 && now - frameAtMs >= kAfterFrameMs) {
            settledTicks = cpuTicks(pid);
            settledAtMs = now;
            figures.afterFrameCpuPercent = 100.0 * double(settledTicks - frameTicks) / double(sysconf(_SC_CLK_TCK)) /
                                           (double(now - frameAtMs) / 1000.0);
        }
        if (settledTicks >= 0 && figures.settledCpuPercent < 0 && now - settledAtMs >= kAfterFrameMs) {
            figures.settledCpuPercent = 100.0 * double(cpuTicks(pid) - settledTicks) / double(sysconf(_SC_CLK_TCK)) /
                                        (double(now - settledAtMs) / 1000.0);
        }
        if (now >= 10000 && !figures.rssAt10s) {
            figures.rssEarlyKb = residentKb(pid);
            figures.rssAt10s = true;
        }
        if (idleStartTicks < 0 && now >= idleFromMs)
            idleStartTicks = cpuTicks(pid);
        if (figures.idleCpuPercent < 0 && idleStartTicks >= 0 && now >= idleToMs) {
            const qint64 ticks = cpuTicks(pid) - idleStartTicks;
            figures.idleCpuPercent = 100.0 * double(ticks) / double(sysconf(_SC_CLK_TCK)) / (double(options.idleS));
        }
        if (figures.rssLateKb < 0 && now >= qint64(options.lateS) * 1000)
            figures.rssLateKb = residentKb(pid);
    }
    if (program.state() != QProcess::Running && !(firstFrameOnly && figures.firstFrameMs >= 0))
        figures.failure = QStringLiteral("program ended early: ") + QString::fromUtf8(pending.right(400));
    program.kill();
    program.waitForFinished();
    return figures;
}

// One request of the program's test control channel and its answer, waited for up to timeoutMs.
QJsonObject controlRequest(QLocalSocket &socket, QByteArray &buffer, const QJsonObject &request, int timeoutMs)
{
    socket.write(QJsonDocument(request).toJson(QJsonDocument::Compact) + '\n');
    socket.flush();
    QElapsedTimer waited;
    waited.start();
    while (!buffer.contains('\n') && waited.elapsed() < timeoutMs && socket.state() == QLocalSocket::ConnectedState) {
        socket.waitForReadyRead(100);
        buffer += socket.readAll();
    }
    const qsizetype newline = buffer.indexOf('\n');
    if (newline < 0)
        return {};
    const QJsonObject answer = QJsonDocument::fromJson(buffer.left(newline)).object();
    buffer.remove(0, newline + 1);
    return answer;
}

// The operator's password after the first sign-in of a home has replaced the initial one.
const QString kBenchPassword = QStringLiteral("Bench-operator-2026");

// Starts the program with its test control channel in HOME (where a start has already run),
// signs in as an operator does (the initial password is replaced on a first sign-in), and reads
// the resident memory at the first frame and 5 s after the shell was made.
void measureSignedIn(const QString &home, const Options &options, Figures *figures)
{
    QTemporaryDir sockets(QStringLiteral("/tmp/kvbench-XXXXXX"));
    const QString socketPath = sockets.filePath(QStringLiteral("control"));
    QProcessEnvironment env = environmentFor(home, options);
    env.insert(QStringLiteral("KORVANE_TEST_CONTROL"), socketPath);
    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(home);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(QStringLiteral(KORVANE_CONTROLLED_APP_PATH), {});
    if (!program.waitForStarted())
        return;
    const qint64 pid = program.processId();
    QByteArray output;
    QElapsedTimer clock;
    clock.start();
    while (!output.contains("First frame startupMs=") && clock.elapsed() < 60000 &&
           program.state() == QProcess::Running) {
        program.waitForReadyRead(50);
        output += program.readAll();
    }
    figures->signInBeforeKb = residentKb(pid);
    QLocalSocket socket;
    while (socket.state() != QLocalSocket::ConnectedState && clock.elapsed() < 60000 &&
           program.state() == QProcess::Running) {
        socket.connectToServer(socketPath);
        if (!socket.waitForConnected(200))
            program.waitForFinished(50);
    }
    QByteArray buffer;
    const QString signIn =
        QStringLiteral("if (!Auth.authenticated && !Auth.authenticate('admin', '%1')) Auth.authenticate('admin', '%2');"
                       "if (Auth.mustChangePassword) Auth.changePassword('%1', '%2', '%2');"
                       "return Auth.authenticated && !Auth.mustChangePassword;")
            .arg(QStringLiteral(KORVANE_INITIAL_PASSWORD), kBenchPassword);
    const QJsonObject signedIn = controlRequest(
        socket, buffer, {{QStringLiteral("op"), QStringLiteral("eval")}, {QStringLiteral("js"), signIn}}, 30000);
    if (!signedIn.value(QStringLiteral("value")).toBool()) {
        std::fprintf(stderr, "sign-in failed: %s\n",
                     QJsonDocument(signedIn).toJson(QJsonDocument::Compact).constData());
        program.kill();
        program.waitForFinished();
        return;
    }
    // The shell is made at sign-in; its first page is drawn by the frames asked for after it.
    while (clock.elapsed() < 120000 &&
           !controlRequest(socket, buffer,
                           {{QStringLiteral("op"), QStringLiteral("eval")},
                            {QStringLiteral("js"), QStringLiteral("return root.shellMade")}},
                           30000)
                .value(QStringLiteral("value"))
                .toBool())
        program.waitForFinished(50);
    controlRequest(socket, buffer, {{QStringLiteral("op"), QStringLiteral("frames")}, {QStringLiteral("count"), 5}},
                   30000);
    const qint64 madeAt = clock.elapsed();
    while (clock.elapsed() - madeAt < 5000 && program.state() == QProcess::Running)
        program.waitForFinished(100);
    figures->signedInRssKb = residentKb(pid);
    socket.disconnectFromServer();
    program.kill();
    program.waitForFinished();
}

Options parse(const QStringList &args)
{
    Options options;
    for (int i = 1; i + 1 < args.size(); i += 2) {
        const QString &name = args.at(i);
        const QString &value = args.at(i + 1);
        if (name == QLatin1String("--sizes")) {
            options.sizes.clear();
            for (const QString &size : value.split(QLatin1Char(',')))
                options.sizes << size.toLongLong();
        } else if (name == QLatin1String("--trace-s")) {
            options.traceS = value.toInt();
        } else if (name == QLatin1String("--idle-s")) {
            options.idleS = value.toInt();
        } else if (name == QLatin1String("--late-s")) {
            options.lateS = value.toInt();
        } else if (name == QLatin1String("--dir")) {
            options.folder = value;
        } else if (name == QLatin1String("--runs")) {
            options.runs = qMax(1, value.toInt());
        } else if (name == QLatin1String("--files")) {
            options.filesFolder = value;
        } else if (name == QLatin1String("--platform")) {
            options.platform = value;
        }
    }
    return options;
}

void print(const Figures &f, const Options &options)
{
    if (!f.failure.isEmpty())
        std::printf("  FAILED: %s\n", qPrintable(f.failure));
    std::printf("  first frame              %10.0f ms  (first start on the file)\n", f.firstFrameMs);
    std::printf("  first frame, later start %10.0f ms\n", f.laterFirstFrameMs);
    std::printf("  interface thread CPU to the first frame %6.0f ms, later start %6.0f ms\n", f.firstFrameCpuMs,
                f.laterFirstFrameCpuMs);
    std::printf("  QML load                 %10.0f ms  raw: %6.0f ms (a window of one label)\n", f.qmlLoadMs,
                f.rawQmlLoadMs);
    std::printf("  first frame, raw window  %10.0f ms  (interface thread CPU %6.0f ms)\n", f.rawFirstFrameMs,
                f.rawFirstFrameCpuMs);
    std::printf(
        "  first frame, bare window %10.0f ms first start, %6.0f ms later start (Material, two Persian labels)\n",
        f.bareFirstFrameMs, f.bareLaterFirstFrameMs);
    if (f.bareFirstFrameMs > 0 && f.bareLaterFirstFrameMs > 0)
        std::printf("  program / bare window    %10.2fx first start (goal <= 3), %5.2fx later start (goal <= 2)\n",
                    f.firstFrameMs / f.bareFirstFrameMs, f.laterFirstFrameMs / f.bareLaterFirstFrameMs);
    std::printf("  longest frame gap        %10.1f ms  (%d frames in %d s)\n", f.longestGapMs, f.frames,
                options.traceS);
    std::printf("  integrity audit reported %10.0f ms after the start\n", f.auditReportedMs);
    std::printf("  resident at 10 s         %10.1f MB\n", double(f.rssEarlyKb) / 1024.0);
    std::printf("  resident, raw window     %10.1f MB  (at its first frame)\n", double(f.rawRssKb) / 1024.0);
    std::printf("  resident, bare window    %10.1f MB  (at its first frame)\n", double(f.bareRssKb) / 1024.0);
    std::printf(
        "  resident, signing in     %10.1f MB at the first frame, %6.1f MB 5 s after signing in (goal <= 100)\n",
        double(f.signInBeforeKb) / 1024.0, double(f.signedInRssKb) / 1024.0);
    std::printf("  resident at %3d s        %10.1f MB\n", options.lateS, double(f.rssLateKb) / 1024.0);
    std::printf("  CPU 0-10 s after the first frame  %6.2f %% of one core\n", f.afterFrameCpuPercent);
    std::printf("  CPU 10-20 s after the first frame %6.2f %% of one core (goal: idle, < 5)\n", f.settledCpuPercent);
    std::printf("  idle CPU                 %10.2f %% of one core\n", f.idleCpuPercent);
}

// Minimum, median and maximum of one figure over the runs.
struct Spread
{
    double min = -1;
    double median = -1;
    double max = -1;
};

Spread spread(QList<double> values)
{
    std::sort(values.begin(), values.end());
    if (values.isEmpty())
        return {};
    const qsizetype middle = values.size() / 2;
    const double median = values.size() % 2 ? values.at(middle) : (values.at(middle - 1) + values.at(middle)) / 2;
    return {values.constFirst(), median, values.constLast()};
}

void printSummary(const Options &options, const QHash<qint64, QList<Figures>> &results)
{
    struct Column
    {
        const char *name;
        const char *format;
        double (*value)(const Figures &);
    };
    const Column columns[] = {
        {"first frame ms", "%8.0f", [](const Figures &f) { return f.firstFrameMs; }},
        {"later start ms", "%8.0f", [](const Figures &f) { return f.laterFirstFrameMs; }},
        {"UI CPU first ms", "%8.0f", [](const Figures &f) { return f.firstFrameCpuMs; }},
        {"UI CPU later ms", "%8.0f", [](const Figures &f) { return f.laterFirstFrameCpuMs; }},
        {"QML load ms", "%8.0f", [](const Figures &f) { return f.qmlLoadMs; }},
        {"raw QML load ms", "%8.0f", [](const Figures &f) { return f.rawQmlLoadMs; }},
        {"raw frame ms", "%8.0f", [](const Figures &f) { return f.rawFirstFrameMs; }},
        {"raw UI CPU ms", "%8.0f", [](const Figures &f) { return f.rawFirstFrameCpuMs; }},
        {"raw RSS MB", "%8.1f", [](const Figures &f) { return double(f.rawRssKb) / 1024.0; }},
        {"bare frame ms", "%8.0f", [](const Figures &f) { return f.bareFirstFrameMs; }},
        {"bare later ms", "%8.0f", [](const Figures &f) { return f.bareLaterFirstFrameMs; }},
        {"first / bare", "%8.2f", [](const Figures &f) { return f.firstFrameMs / f.bareFirstFrameMs; }},
        {"later / bare", "%8.2f", [](const Figures &f) { return f.laterFirstFrameMs / f.bareLaterFirstFrameMs; }},
        {"bare RSS MB", "%8.1f", [](const Figures &f) { return double(f.bareRssKb) / 1024.0; }},
        {"RSS in MB", "%8.1f", [](const Figures &f) { return double(f.signedInRssKb) / 1024.0; }},
        {"longest gap ms", "%8.1f", [](const Figures &f) { return f.longestGapMs; }},
        {"RSS 10 s MB", "%8.1f", [](const Figures &f) { return double(f.rssEarlyKb) / 1024.0; }},
        {"RSS late MB", "%8.1f", [](const Figures &f) { return double(f.rssLateKb) / 1024.0; }},
        {"CPU 0-10 s %", "%8.2f", [](const Figures &f) { return f.afterFrameCpuPercent; }},
        {"CPU 10-20 s %", "%8.2f", [](const Figures &f) { return f.settledCpuPercent; }},
        {"idle CPU %", "%8.2f", [](const Figures &f) { return f.idleCpuPercent; }},
    };
    std::printf("\nover %d runs: min / median / max (late memory at %d s)\n%-16s", options.runs, options.lateS, "");
    for (const qint64 sizeMb : options.sizes)
        std::printf("  %-28s", sizeMb > 0 ? qPrintable(QStringLiteral("%1 MB").arg(sizeMb)) : "new database");
    std::printf("\n");
    for (const Column &column : columns) {
        std::printf("%-16s", column.name);
        for (const qint64 sizeMb : options.sizes) {
            QList<double> values;
            for (const Figures &f : results.value(sizeMb))
                values.append(column.value(f));
            const Spread s = spread(values);
            std::printf("  ");
            std::printf(column.format, s.min);
            std::printf(" /");
            std::printf(column.format, s.median);
            std::printf(" /");
            std::printf(column.format, s.max);
        }
        std::printf("\n");
    }
}

} // namespace

// The cores this process may run on (taskset narrows them), which its children inherit.
long coresAvailable()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) != 0)
        return sysconf(_SC_NPROCESSORS_ONLN);
    return CPU_COUNT(&set);
}

// Starts Xvfb on the first free display from :90 up and waits for its socket; returns the
// display's name, or an empty text when no server came up.
QString startXvfb(QProcess &server)
{
    for (int number = 90; number < 140; ++number) {
        const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
        if (QFileInfo::exists(socket) || QFileInfo::exists(QStringLiteral("/tmp/.X%1-lock").arg(number)))
            continue;
        const QString display = QStringLiteral(":%1").arg(number);
        server.start(QStringLiteral("Xvfb"),
                     {display, QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1280x1024x24"),
                      QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")});
        if (!server.waitForStarted())
            return QString();
        QElapsedTimer waited;
        waited.start();
        while (!QFileInfo::exists(socket) && server.state() == QProcess::Running && waited.elapsed() < 10000)
            server.waitForFinished(50);
        if (QFileInfo::exists(socket) && server.state() == QProcess::Running)
            return display;
        server.kill();
        server.waitForFinished();
    }
    return QString();
}

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    Options options = parse(app.arguments());
    QProcess xServer;
    if (options.platform == QLatin1String("xvfb")) {
        options.display = startXvfb(xServer);
        if (options.display.isEmpty()) {
            std::fprintf(stderr, "Xvfb did not start (is the package xvfb installed?)\n");
            return 1;
        }
    } else if (options.platform != QLatin1String("offscreen")) {
        std::fprintf(stderr, "--platform takes offscreen or xvfb\n");
        return 1;
    }
    QTemporaryDir temporary((options.folder.isEmpty() ? QDir::tempPath() : options.folder) +
                            QStringLiteral("/korvane-bench-startup-XXXXXX"));
    if (!temporary.isValid()) {
        std::fprintf(stderr, "no temporary folder\n");
        return 1;
    }
    std::printf("trace %d s, idle CPU over %d s after it, late memory at %d s; %ld cores; %s\n", options.traceS,
                options.idleS, options.lateS, coresAvailable(),
                options.display.isEmpty() ? "offscreen" : qPrintable(QStringLiteral("Xvfb ") + options.display));
    // The filled files first, so that the runs of every size follow each other closely and
    // share the machine's load of the moment.
    QHash<qint64, QString> sources;
    QHash<qint64, double> baselines;
    QHash<qint64, double> quickBaselines;
    for (const qint64 sizeMb : options.sizes) {
        if (sizeMb <= 0)
            continue;
        const QString folder = options.filesFolder.isEmpty() ? temporary.path() : options.filesFolder;
        QDir().mkpath(folder);
        const QString source = QDir(folder).filePath(QStringLiteral("filled-%1.db").arg(sizeMb));
        if (!QFileInfo::exists(source)) {
            BotDataFill::Sizes sizes;
            sizes.messages = int(sizeMb * kMessagesPerMb);
            sizes.users = 20000;
            // Filled under another name, so that a fill cut short is never taken for a file.
            const QString partial = source + QStringLiteral(".part");
            QFile::remove(partial);
            if (!BotDataFill::makeFilledFile(partial, sizes, QDateTime::currentSecsSinceEpoch()) ||
                !QFile::rename(partial, source)) {
                std::fprintf(stderr, "could not fill %s\n", qPrintable(source));
                QFile::remove(partial);
                return 1;
            }
        }
        sources.insert(sizeMb, source);
        warm(source);
        baselines.insert(sizeMb, sqliteIntegrityMs(source));
        quickBaselines.insert(sizeMb, sqliteIntegrityMs(source, QStringLiteral("PRAGMA quick_check")));
    }
    // The raw side of the QML load: a window of one label.
    const QString rawDocument = temporary.filePath(QStringLiteral("rawwindow.qml"));
    {
        QFile document(rawDocument);
        if (!document.open(QIODevice::WriteOnly) ||
            document.write("import QtQuick\nimport QtQuick.Controls\n"
                           "ApplicationWindow { width: 1200; height: 900; visible: true\n"
                           "    Label { anchors.centerIn: parent; text: \"Velmora\" } }\n") < 0) {
            std::fprintf(stderr, "could not write %s\n", qPrintable(rawDocument));
            return 1;
        }
    }
    QHash<qint64, QList<Figures>> results;
    for (int run = 1; run <= options.runs; ++run) {
        for (const qint64 sizeMb : options.sizes) {
            QTemporaryDir home(temporary.filePath(QStringLiteral("home-%1-XXXXXX").arg(sizeMb)));
            const QString data = home.path() + QStringLiteral("/data/Korvane/Korvane");
            QDir().mkpath(data);
            const QString path = data + QStringLiteral("/nodrel.db");
            if (sizeMb > 0) {
                if (!copyDurably(sources.value(sizeMb), path)) {
                    std::fprintf(stderr, "could not copy %s\n", qPrintable(sources.value(sizeMb)));
                    return 1;
                }
                warm(path);
            }
            Figures f = runProgram(home.path(), options);
            // An ordinary start: the schema, the operator's password and the settings are in
            // place from the start before, which did that work once.
            const Figures later = runProgram(home.path(), options, true);
            f.laterFirstFrameMs = later.firstFrameMs;
            f.laterFirstFrameCpuMs = later.firstFrameCpuMs;
            const Figures raw = runProgram(home.path(), options, true, rawDocument);
            f.rawFirstFrameMs = raw.firstFrameMs;
            f.rawFirstFrameCpuMs = raw.firstFrameCpuMs;
            f.rawQmlLoadMs = raw.qmlLoadMs;
            f.rawRssKb = raw.rssEarlyKb;
            // The bare window in a home of its own: a first start, then a later one.
            {
                QTemporaryDir bareHome(temporary.filePath(QStringLiteral("bare-XXXXXX")));
                const QStringList document = {bareHome.filePath(QStringLiteral("BareWindow.qml"))};
                const Figures bare = runProgram(bareHome.path(), options, true, QString(),
                                                QStringLiteral(KORVANE_BARE_WINDOW_PATH), document);
                const Figures bareLater = runProgram(bareHome.path(), options, true, QString(),
                                                     QStringLiteral(KORVANE_BARE_WINDOW_PATH), document);
                f.bareFirstFrameMs = bare.firstFrameMs;
                f.bareLaterFirstFrameMs = bareLater.firstFrameMs;
                f.bareRssKb = bare.rssEarlyKb;
            }
            // A filled file holds data but no operator account, which nobody can sign in to.
            if (sizeMb <= 0)
                measureSignedIn(home.path(), options, &f);
            if (f.failure.isEmpty() && !later.failure.isEmpty())
                f.failure = QStringLiteral("later start: ") + later.failure;
            const double fileMb = double(QFileInfo(path).size()) / (1024.0 * 1024.0);
            std::printf("\n%s (file %.1f MB), run %d of %d\n",
                        sizeMb > 0 ? qPrintable(QStringLiteral("filled %1 MB").arg(sizeMb)) : "new database", fileMb,
                        run, options.runs);
            print(f, options);
            if (sizeMb > 0)
                std::printf("  raw: sqlite3 integrity_check %6.0f ms (the old start's wait before the window), "
                            "quick_check %6.0f ms (an ordinary start's check)\n",
                            baselines.value(sizeMb), quickBaselines.value(sizeMb));
            std::fflush(stdout);
            results[sizeMb].append(f);
        }
    }
    if (options.runs > 1)
        printSummary(options, results);
    if (xServer.state() == QProcess::Running) {
        xServer.terminate();
        xServer.waitForFinished();
    }
    return 0;
}
