/*
 * Turns the JSON compile database of a build folder into entries and trims their commands for
 * reuse. read() splits each command with shellWords() and expands a unity batch into the sources
 * it includes. A caller then passes an entry's words through checkArguments(), and through
 * withoutPrecompiledHeader() when the source is to stand on its own includes. The functions share
 * no state and leave the lists they are given unchanged.
 */
#include "compilecommands.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

namespace CompileCommands {

QStringList shellWords(const QString &command)
{
    QStringList words;
    QString word;
    // Kept apart from word being empty, so that a quoted empty argument ('' or "") still counts as
    // a word.
    bool inWord = false;
    QChar quote;
    for (qsizetype i = 0; i < command.size(); ++i) {
        const QChar c = command.at(i);
        // Single quotes come before the backslash test because a backslash inside them is an
        // ordinary character.
        if (quote == QLatin1Char('\'')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('\\') && i + 1 < command.size() &&
                   (quote.isNull() || QStringLiteral("\"\\$`").contains(command.at(i + 1)))) {
            // Takes the escaped character as it is and steps over it: -DV=\"1\" gives -DV="1".
            // Within double quotes a backslash before other characters, as in "\n", falls through
            // to the next branch and is kept.
            word += command.at(++i);
            inWord = true;
        } else if (quote == QLatin1Char('"')) {
            if (c == quote)
                quote = QChar();
            else
                word += c;
        } else if (c == QLatin1Char('"') || c == QLatin1Char('\'')) {
            quote = c;
            inWord = true;
        } else if (c.isSpace()) {
            if (inWord)
                words << word;
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words << word;
    return words;
}

QList<Entry> read(const QString &buildDirectory)
{
    QFile file(buildDirectory + QStringLiteral("/compile_commands.json"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<Entry> entries;
    // Text that is not valid JSON gives an empty array, and so an empty list.
    const QJsonArray array = QJsonDocument::fromJson(file.readAll()).array();
    static const QRegularExpression included(QStringLiteral("^#include \"([^\"]+)\"$"),
                                             QRegularExpression::MultilineOption);
    for (const QJsonValue &value : array) {
        const QJsonObject object = value.toObject();
        const Entry entry{object.value(QLatin1String("file")).toString(),
                          object.value(QLatin1String("directory")).toString(),
                          shellWords(object.value(QLatin1String("command")).toString())};
        // A batch of a unity build is one compile of a source that includes the batch's sources:
        // each of them stands for itself, compiled with the batch's options.
        QFile batch(entry.file);
        // A batch file that cannot be opened stays as a single plain entry instead of being lost.
        if (!entry.file.contains(QLatin1String("/Unity/unity_")) || !batch.open(QIODevice::ReadOnly)) {
            entries << entry;
            continue;
        }
        QRegularExpressionMatchIterator it = included.globalMatch(QString::fromUtf8(batch.readAll()));
        while (it.hasNext())
            entries << Entry{it.next().captured(1), entry.directory, entry.words, true};
    }
    return entries;
}

// For example, env A=1 ccache g++ -DB=2 -o x.o -c x.cpp gives g++ -DB=2.
QStringList checkArguments(const QStringList &words)
{
    QStringList arguments;
    bool compilerSeen = false;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &word = words.at(i);
        // Words with an equals sign are skipped only up to the compiler; after it they are options
        // such as -DB=2 and must stay.
        if (!compilerSeen) {
            if (word == QLatin1String("env") || word.contains(QLatin1Char('=')) ||
                word.endsWith(QLatin1String("ccache")))
                continue;
            compilerSeen = true;
        }
        if (word == QLatin1String("-o") || word == QLatin1String("-c") || word == QLatin1String("-MF") ||
            word == QLatin1String("-MT")) {
            ++i; // its argument is a file name
            continue;
        }
        if (word == QLatin1String("-MD"))
            continue;
        arguments << word;
    }
    return arguments;
}

// Goes by the end of the path, so a header of the project's own that is given with -include is not
// taken for CMake's.
bool isPrecompiledHeader(const QString &header)
{
    return header.endsWith(QLatin1String("/cmake_pch.hxx")) || header.endsWith(QLatin1String("/cmake_pch.hxx.pch"));
}

QStringList withoutPrecompiledHeader(const QStringList &arguments)
{
    QStringList kept;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        if (word == QLatin1String("-include") && i + 1 < arguments.size() && isPrecompiledHeader(arguments.at(i + 1))) {
            ++i;
            continue;
        }
        // clang: -Xclang -include-pch -Xclang <pch>, -Xclang -include -Xclang <header>
        if (word == QLatin1String("-Xclang") && i + 3 < arguments.size() &&
            (arguments.at(i + 1) == QLatin1String("-include-pch") ||
             arguments.at(i + 1) == QLatin1String("-include")) &&
            isPrecompiledHeader(arguments.at(i + 3))) {
            // Together with the loop's own step this passes all four words of the clang form.
            i += 3;
            continue;
        }
        if (word == QLatin1String("-Winvalid-pch") || word == QLatin1String("-fpch-preprocess"))
            continue;
        kept << word;
    }
    return kept;
}

} // namespace CompileCommands
