#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

// A private home for one test case: the configuration, data and cache folders (and with them
// the settings store, the data-protection key and the database) point into a fresh temporary
// folder for the lifetime of the object, and back when it is destroyed.
class TestEnvironment
{
public:
    TestEnvironment();
    // The fresh folder below parentFolder (made when missing) instead of the temporary folder.
    explicit TestEnvironment(const QString &parentFolder);
    ~TestEnvironment();

    bool isValid() const { return m_dir.isValid(); }
    QString root() const { return m_dir.path(); }
    QString configHome() const { return root() + QStringLiteral("/config"); }
    QString dataHome() const { return root() + QStringLiteral("/data"); }
    QString cacheHome() const { return root() + QStringLiteral("/cache"); }
    // The program's local application-data folder (database, sessions, logs).
    QString appDataDir() const;
    QString settingsFile() const;

    // Writes bytes to a file below the root (replacing it); its path, or empty on failure.
    QString writeFile(const QString &name, const QByteArray &bytes) const;

    // Environment for a child process that should see the same folders.
    QStringList processEnvironment() const;

private:
    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
};

// Sets the application names used by the program (settings store and data folders).
void applyKorvaneApplicationNames();

// The kernel's ids of the threads of this process that are alive now.
QSet<int> threadsOfThisProcess();
