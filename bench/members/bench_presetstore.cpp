// The grouped member history keeps its presets and undo history as JSON texts in the window's
// settings store (an INI file through QSettings). This prints what saving the store and opening
// it again cost with large values: presets of about --presets-mib MiB and an undo history of
// about --history-mib MiB, beside the raw baseline of the same bytes written to and read from a
// plain file.
//
//   bench_presetstore [--presets-mib 5] [--history-mib 32] [--runs 3]
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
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
    for (int run = 1; run <= runs; ++run) {
        const QString ini = dir.filePath(QStringLiteral("Korvane-%1.conf").arg(run));
        QElapsedTimer t;
        t.start();
        {
            QSettings store(ini, QSettings::IniFormat);
            store.setValue(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson"), presetsText);
            store.setValue(QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson"), historyText);
            store.sync();
        }
        const double save = ms(t);
        // QSettings keeps what it read of a path for the whole process; a copy under a new name
        // is read from the disk as at a program start.
        const QString fresh = ini + QStringLiteral(".start");
        if (!QFile::copy(ini, fresh))
            return 1;
        t.restart();
        qsizetype readBack = 0;
        {
            QSettings store(fresh, QSettings::IniFormat);
            readBack = store.value(QStringLiteral("Korvane/groupedHistorySelectionPresetsJson")).toString().size() +
                       store.value(QStringLiteral("Korvane/groupedHistoryPresetUndoHistoryJson")).toString().size();
        }
        const double open = ms(t);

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
        const double rawSave = ms(t);
        t.restart();
        qsizetype rawRead = 0;
        {
            QFile file(raw);
            if (!file.open(QIODevice::ReadOnly))
                return 1;
            rawRead = QString::fromUtf8(file.readAll()).size();
        }
        const double rawOpen = ms(t);
        std::printf(
            "run %d: store save %.1f ms, store open+read %.1f ms (%lld chars) | raw file write %.1f ms, read %.1f ms (%lld chars)\n",
            run, save, open, qlonglong(readBack), rawSave, rawOpen, qlonglong(rawRead));
    }
    return 0;
}
