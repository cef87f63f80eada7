#pragma once

#include <QStringList>
#include <QTranslator>
#include <memory>
#include <vector>

// The Persian translations the window shows: the program's own and Qt's (the standard button
// texts of dialogs, the texts of Qt Quick's own controls and of the media player), which Debian
// ships apart from Qt in its translations package. Installed on the application while the
// object lives.
class Translations
{
public:
    // Loads and installs every translation found; a missing Qt translation is logged, not fatal.
    Translations();
    ~Translations();
    Translations(const Translations &) = delete;
    Translations &operator=(const Translations &) = delete;

    // The files that were loaded, in the order they were installed.
    const QStringList &loaded() const { return m_loaded; }
    // The Qt translations the program looks for, without their folder.
    static QStringList qtCatalogues();

private:
    std::vector<std::unique_ptr<QTranslator>> m_translators;
    QStringList m_loaded;
};
