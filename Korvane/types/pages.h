#pragma once

#include <QObject>
#include <QtQml/qqml.h>

// The window's pages by name. The sidebar, the page stack, the shortcuts, the dashboard's links
// and the dialog sets name a page by these values (`Pages.Members` in QML); the window
// remembers the page shown as its number, so a value keeps its place and a new page comes last.
namespace Pages {
Q_NAMESPACE
QML_ELEMENT

enum Page {
    Settings,
    Dashboard,
    BotInfo,
    ChatInfo,
    Admin,
    Advanced,
    Members,
    Messages,
    BotEngine,
    Warnings,
    FileManager,
    Backup,
    ApiTools,
    Shop,
    Campaigns,
    Accounts,
    PersonalInbox,
};
Q_ENUM_NS(Page)

// The last page; a remembered number past it (or below the first) is no page.
inline constexpr Page last = PersonalInbox;
} // namespace Pages
