#pragma once

// Start at logon is an XDG autostart entry `~/.config/autostart/Velmora.desktop` here.

#include <QString>

namespace Platform {

// The per-user "start at logon" entries, one named value each holding a command line.
class AutostartStore
{
public:
    virtual ~AutostartStore() = default;

    virtual bool supported() const = 0;
    // The stored command of the entry, or an empty text when there is none.
    virtual QString value(const QString &name) const = 0;
    // Writes (or rewrites) the entry; false when the store could not be written.
    virtual bool setValue(const QString &name, const QString &command) = 0;
    // Removes the entry; removing a missing one succeeds.
    virtual bool remove(const QString &name) = 0;

    static AutostartStore *instance();
    static void setInstance(AutostartStore *store); // tests; nullptr restores the default
};

// XDG autostart: "<name>.desktop" in the user's autostart folder, its Exec line holding the
// command exactly as written (the program path in double quotes, then the options).
class XdgAutostartStore : public AutostartStore
{
public:
    // An empty folder means the user's autostart folder of the moment.
    explicit XdgAutostartStore(QString folder = QString());

    bool supported() const override { return true; }
    QString value(const QString &name) const override;
    bool setValue(const QString &name, const QString &command) override;
    bool remove(const QString &name) override;

    static QString defaultFolder();
    QString entryPath(const QString &name) const;

private:
    QString folder() const { return m_folder.isEmpty() ? defaultFolder() : m_folder; }
    QString m_folder;
};

} // namespace Platform
