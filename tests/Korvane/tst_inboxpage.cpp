/*
 * Builds the Qt Quick Test program whose setup object is InboxPageSetup.
 */
#include "inboxpagerig.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

QUICK_TEST_MAIN_WITH_SETUP(inboxpage, InboxPageSetup)
