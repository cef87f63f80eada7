// The grouped member history keeps its presets and undo history as JSON texts in the window's
// settings store (the per-user INI file, in the program's settings format). This prints what
// saving the store and opening it again cost with large values: presets of about
// --presets-mib MiB and an undo history of about --history-mib MiB, each beside a raw side
// doing the work the program cannot skip:
//   save: the texts encoded to UTF-8 and written to a save file that replaces the old one (the
//         store's atomic write); also the plain write of the pre-encoded bytes, as before;
//   open: the file read and decoded to text. The program's open is the start's check of the
//         file (moved aside when it is no settings file) and the store's read of both values,
//         as at a program start.
// Qt's own IniFormat is timed beside them, for what the same file cost before.
//
//   bench_presetstore [--presets-mib 5] [--history-mib 32] [--runs 3]
#include "platform/settingsformat.h"
#include "platform/settingsstore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

namespace {

QByteArray presetsJson(qint64 targetBytes)
{
    QJsonArray presets;
    qint64 size = 0;
    for (int p = 0; size < targetBytes && p < 5000; ++p) {
        QJsonArray ids;
        for (int i = 0; i < 400; ++i)
            ids.append(QStringLiteral("u0member%1x%2").arg(p).arg(i));
        presets.append(
            QJsonObject{{"name", QStringLiteral("الگوی %1").arg(p)},
                        {"user_ids", ids},
                        {"filters", QJsonObject{{"leave", true}, {"kick", true}, {"rejoin", true}, {"other", false}}}});
        size += 400 * 20;
    }
    return QJsonDocument(presets).toJson(QJsonDocument::Compact);
}

QByteArray historyJson(qint64 targetBytes, const QByteArray &presets)
{
    const QJsonArray all = QJsonDocument::fromJson(presets).array();
    QJsonArray history;
    qint64 size = 0;
    for (int r = 0; r < 10 && size < targetBytes; ++r) {
        QJsonArray entries;
        for (int e = 0; e < all.size() && size < (r + 1) * targetBytes / 10; ++e) {
            const QString after = QString::fromUtf8(QJsonDocument(all.at(e).toObject()).toJson(QJsonDocument::Compact));
            entries.append(QJsonObject{
                {"action", "remove_added"}, {"name", all.at(e).toObject().value("name")}, {"afterJson", after}});
            size += after.size();
        }
        history.append(QJsonObject{{"id", QStringLiteral("import-%1-1").arg(r)},
                                   {"timestamp", "2026-12-17T06:00:00.000Z"},
                                   {"addedCount", entries.size()},
                                   {"replacedCount", 0},
                                   {"entries", entries}});
    }
    return QJsonDocument(QJsonObject{{"version", 2}, {"history", history}}).toJson(QJsonDocument::Compact);
}

double ms(const QElapsedTimer &t)
{
    return t.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    qint64 presetsMib = 5;
    qint64 historyMib = 32;
    int runs = 3;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--presets-mib"))
            presetsMib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--history-mib"))
            historyMib = args[i + 1].toLongLong();
        else if (args[i] == QLatin1String("--runs"))
            runs = args[i + 1].toInt();
    }
    QTemporaryDir dir;
    const QByteArray presets = presetsJson(presetsMib << 20);
    const QByteArray history = historyJson(historyMib << 20, presets);
    std::printf("presets %.1f MiB, history %.1f MiB, %d runs\n", presets.size() / 1048576.0, history.size() / 1048576.0,
                runs);
    const QString presetsText = QString::fromUtf8(presets);
    const QString historyText = QString::fromUtf8(history);
    const QString keyPresets = QStringLiteral("Korvane/groupedHistorySelectionPresetsJson");
    const QString keyHistory = QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson");
    auto saveWith = [&](const QString &path, QSettings::Format format) {
        QSettings store(path, format);
        store.setValue(keyPresets, presetsText);
        store.setValue(keyHistory, historyText);
        store.sync();
        return store.status() == QSettings::NoError;
    };
    auto readWith = [&](const QString &path, QSettings::Format format) {
        QSettings store(path, format);
        return store.value(keyPresets).toString().size() + store.value(keyHistory).toString().size();
    };
    for (int run = 1; run <= runs; ++run) {
        QElapsedTimer t;
        // The program: its store in a configuration folder of this run's own, so that nothing
        // the store keeps of an earlier run's file is reused.
        const QString config = dir.filePath(QStringLiteral("config-%1").arg(run));
        qputenv("XDG_CONFIG_HOME", config.toUtf8());
        const QString ini = Platform::userSettingsPath();
        t.start();
        {
            auto store = Platform::openUserSettings();
            store->setValue(keyPresets, presetsText);
            store->setValue(keyHistory, historyText);
            if (!Platform::syncSettings(*store))
                return 1;
        }
        const double save = ms(t);
        const QString startConfig = config + QStringLiteral("-start");
        qputenv("XDG_CONFIG_HOME", startConfig.toUtf8());
        QDir().mkpath(startConfig + QStringLiteral("/Korvane"));
        if (!QFile::copy(ini, Platform::userSettingsPath()))
            return 1;
        t.restart();
        const Platform::SettingsCheck check = Platform::checkUserSettings({});
        const double startCheck = ms(t);
        qsizetype readBack = 0;
        {
            auto store = Platform::openUserSettings();
            readBack = store->value(keyPresets).toString().size() + store->value(keyHistory).toString().size();
        }
        const double open = ms(t);
        if (!check.readable)
            return 1;

        // Qt's IniFormat on the same values, in files of their own.
        const QString qtIni = dir.filePath(QStringLiteral("qt-%1.conf").arg(run));
        t.restart();
        if (!saveWith(qtIni, QSettings::IniFormat))
            return 1;
        const double qtSave = ms(t);
        const QString qtFresh = qtIni + QStringLiteral(".start");
        if (!QFile::copy(qtIni, qtFresh))
            return 1;
        t.restart();
        const qsizetype qtRead = readWith(qtFresh, QSettings::IniFormat);
        const double qtOpen = ms(t);

        const QString raw = dir.filePath(QStringLiteral("raw-%1.json").arg(run));
        t.restart();
        {
            QFile file(raw);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write(presets);
            file.write(history);
            file.flush();
        }
        const double rawBytesSave = ms(t);
        const QString rawAtomic = dir.filePath(QStringLiteral("raw-%1.txt").arg(run));
        t.restart();
        {
            QSaveFile file(rawAtomic);
            if (!file.open(QIODevice::WriteOnly))
                return 1;
            file.write(presetsText.toUtf8());
            file.write(historyText.toUtf8());
            if (!file.commit())
                return 1;
        }
        const double rawSave = ms(t);
        t.restart();
        qsizetype rawRead = 0;
        {
            QFile file(rawAtomic);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            rawRead = QString::fromUtf8(file.readAll()).size();
        }
        const double rawOpen = ms(t);
        std::printf("run %d: save %.1f ms | raw: texts encoded, save file committed %.1f ms (bytes only %.1f ms) | "
                    "%.2fx (goal at most 3x; %.2fx of the bytes-only write)\n",
                    run, save, rawSave, rawBytesSave, save / rawSave, save / rawBytesSave);
        std::printf("run %d: open %.1f ms (%.1f ms of it the start's check and the store's read of the file, "
                    "%lld chars) | raw: file read and decoded %.1f ms (%lld chars) | %.2fx (goal at most 3x)\n",
                    run, open, startCheck, qlonglong(readBack), rawOpen, qlonglong(rawRead), open / rawOpen);
        std::printf(
            "run %d: Qt's IniFormat on the same values: save %.1f ms (%.1fx), open %.1f ms (%.1fx, %lld chars)\n", run,
            qtSave, qtSave / rawSave, qtOpen, qtOpen / rawOpen, qlonglong(qtRead));
    }
    return 0;
}
