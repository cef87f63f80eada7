/*
 * Collects the system headers a source reaches before its first code, by reading the text line by
 * line without running a preprocessor. of() starts a recursive walk in which follow() reads a file
 * and found() decides whether an include names a file of the project, to be followed, or a system
 * header, to be listed. One Walk is shared by all levels, so order and duplicates are judged over
 * the whole walk. includeFolders() prepares the folders that of() searches.
 */
#include "leadingheaders.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

namespace LeadingHeaders {

namespace {

struct Walk
{
    QStringList includeFolders;
    QSet<QString> projectFiles; // read already: #pragma once makes a second include empty
    QStringList systemHeaders;
    QSet<QString> systemSeen;
};

// Returns a canonical path, so that a file reached by two spellings is recognised as one. An empty
// besides, as angle includes pass, skips the lookup next to the including file.
QString found(const QString &name, const QString &besides, const QStringList &folders)
{
    if (!besides.isEmpty()) {
        const QFileInfo here(QDir(besides), name);
        if (here.isFile())
            return here.canonicalFilePath();
    }
    for (const QString &folder : folders) {
        const QFileInfo there(QDir(folder), name);
        if (there.isFile())
            return there.canonicalFilePath();
    }
    return {};
}

// Reads the file's leading lines; false once a line of code (or a header found nowhere) ends the
// walk.
bool follow(const QString &path, Walk &walk)
{
    if (walk.projectFiles.contains(path))
        return true;
    // Marked before it is read, so that headers including each other end the recursion.
    walk.projectFiles.insert(path);
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // Captures the opening delimiter and the name, and allows a trailing // comment: for #include
    // <QDir> // x they are < and QDir.
    static const QRegularExpression include(QStringLiteral("^#\\s*include\\s*([<\"])([^>\"]+)[>\"]\\s*(//.*)?$"));
    const QString folder = QFileInfo(path).absolutePath();
    bool inComment = false;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        line = line.trimmed();
        if (inComment) {
            const qsizetype end = line.indexOf(QLatin1String("*/"));
            if (end < 0)
                continue;
            inComment = false;
            // What follows the end of a comment is still examined, since an include or code may
            // stand on the same line.
            line = line.mid(end + 2).trimmed();
        }
        if (line.startsWith(QLatin1String("/*"))) {
            const qsizetype end = line.indexOf(QLatin1String("*/"), 2);
            if (end < 0) {
                inComment = true;
                continue;
            }
            line = line.mid(end + 2).trimmed();
        }
        if (line.isEmpty() || line.startsWith(QLatin1String("//")) || line == QLatin1String("#pragma once"))
            continue;
        const QRegularExpressionMatch match = include.match(line);
        // Conditionals and macro definitions end up here too, as they can change what later
        // headers declare.
        if (!match.hasMatch())
            return false;
        const bool quoted = match.captured(1) == QLatin1String("\"");
        const QString name = match.captured(2);
        const QString own = found(name, quoted ? folder : QString(), walk.includeFolders);
        if (!own.isEmpty()) {
            // A false from a nested header ends its includers as well: their next lines come after
            // code.
            if (!follow(own, walk))
                return false;
        } else if (quoted) {
            return false;
        } else if (!walk.systemSeen.contains(name)) {
            walk.systemSeen.insert(name);
            walk.systemHeaders << name;
        }
    }
    return true;
}

} // namespace

QStringList of(const QString &source, const QStringList &includeFolders)
{
    Walk walk;
    walk.includeFolders = includeFolders;
    // The result is not needed: whether the walk ended early or ran through, the headers gathered
    // so far are the answer.
    follow(QFileInfo(source).canonicalFilePath(), walk);
    return walk.systemHeaders;
}

QStringList includeFolders(const QStringList &arguments, const QString &directory)
{
    QStringList folders;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &word = arguments.at(i);
        QString folder;
        if (word == QLatin1String("-I") && i + 1 < arguments.size())
            folder = arguments.at(++i);
        else if (word.startsWith(QLatin1String("-I")))
            folder = word.mid(2);
        else
            continue;
        // A relative folder is resolved against the compile's directory; an absolute one stays as
        // it is.
        folders << QDir(directory).absoluteFilePath(folder);
    }
    return folders;
}

} // namespace LeadingHeaders
