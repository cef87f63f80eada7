/*
 * Keeps start-at-logon commands as desktop entry files, one per name, and hands out the store that
 * callers share. Writing escapes the command into an Exec line and reading reverses that, so the
 * two helpers must stay exact inverses. Nothing is cached: each call works on the file itself.
 */
#include "autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace Platform {

namespace {

AutostartStore *g_autostartOverride = nullptr;

// Desktop entries escape these inside a value; the command's own double quotes stay as
// they are, since quoting the program path is exactly what the Exec key expects.
QString escapeDesktopValue(const QString &value)
{
    // Line breaks must be escaped because value() reads line by line; a raw one would cut the
    // command short.
    QString out;
    for (QChar c : value) {
        if (c == QLatin1Char('\\'))
            out += QStringLiteral("\\\\");
        else if (c == QLatin1Char('\n'))
            out += QStringLiteral("\\n");
        else if (c == QLatin1Char('\r'))
            out += QStringLiteral("\\r");
        else
            out += c;
    }
    return out;
}

QString unescapeDesktopValue(const QString &value)
{
    QString out;
    // One pass from left to right keeps escaped backslashes apart from line breaks: a stored \\n
    // gives a backslash and the letter n, while \n gives a newline. A lone backslash at the end
    // stays as it is.
    for (int i = 0; i < value.size(); ++i) {
        const QChar c = value.at(i);
        if (c == QLatin1Char('\\') && i + 1 < value.size()) {
            const QChar n = value.at(++i);
            out += n == QLatin1Char('n') ? QChar('\n') : n == QLatin1Char('r') ? QChar('\r') : n;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

AutostartStore *AutostartStore::instance()
{
    if (g_autostartOverride)
        return g_autostartOverride;
    static XdgAutostartStore store;
    return &store;
}

void AutostartStore::setInstance(AutostartStore *store)
{
    g_autostartOverride = store;
}

XdgAutostartStore::XdgAutostartStore(QString folder) : m_folder(std::move(folder))
{
}

QString XdgAutostartStore::defaultFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/autostart");
}

QString XdgAutostartStore::entryPath(const QString &name) const
{
    return folder() + QLatin1Char('/') + name + QStringLiteral(".desktop");
}

QString XdgAutostartStore::value(const QString &name) const
{
    QFile file(entryPath(name));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    // Exec counts only inside the main group, since a desktop file may hold further groups with
    // Exec lines of their own. The first match wins.
    bool inEntry = false;
    while (!file.atEnd()) {
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.startsWith(QLatin1Char('[')))
            inEntry = line == QLatin1String("[Desktop Entry]");
        else if (inEntry && line.startsWith(QLatin1String("Exec=")))
            return unescapeDesktopValue(line.mid(5));
    }
    return {};
}

bool XdgAutostartStore::setValue(const QString &name, const QString &command)
{
    if (!QDir().mkpath(folder()))
        return false;
    QSaveFile file(entryPath(name));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text))
        return false;
    // Both texts go into a single arg() call, so a "%1" or "%2" inside the name or command is not
    // substituted again.
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nName=%1\nExec=%2\n"
                                  "Terminal=false\nX-GNOME-Autostart-enabled=true\n")
                       .arg(escapeDesktopValue(name), escapeDesktopValue(command));
    file.write(text.toUtf8());
    // QSaveFile replaces the old entry only here, and commit() also fails when the write before it
    // failed, so that result needs no check of its own.
    return file.commit();
}

bool XdgAutostartStore::remove(const QString &name)
{
    QFile file(entryPath(name));
    return !file.exists() || file.remove();
}

} // namespace Platform
