// The window's pure script libraries: chat ids and masking of updates, Bot API error texts,
// the member selection and the status badge's colour.
#include "quicktestsetup.h"

#include <QtQml/qqmlextensionplugin.h>
#include <QtQuickTest>

Q_IMPORT_QML_PLUGIN(KorvanePlugin)

QUICK_TEST_MAIN_WITH_SETUP(mainwindowutils, KorvaneQuickSetup)
