#!/usr/bin/env bash
# tests/scripts/test_layers.sh against small source trees: a tree whose folders depend only
# downwards passes, and each way of reaching a folder beside or above (an include in angle
# brackets, a relative include, a link by a library name of its own, a QML import of a path or of
# a module) makes it fail and names the file.
# Usage: test_layers_cases.sh SOURCE_DIR
set -u
script=$1/tests/scripts/test_layers.sh
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0

put() { # tree, path, text
    mkdir -p "$(dirname "$1/$2")"
    printf '%s\n' "$3" >"$1/$2"
}

# Campaigns and the bot session side by side over the Bot API client over base, and the window's
# module with a feature folder that leans on a lower one and on the JavaScript libraries.
baseline() { # tree
    local t=$1
    rm -rf "$t"
    mkdir -p "$t"
    git -C "$t" init -q
    put "$t" base/CMakeLists.txt 'add_library(korvane_base STATIC clock.cpp clock.h)'
    put "$t" base/clock.h '#pragma once'
    put "$t" base/clock.cpp '#include "clock.h"'
    put "$t" botapi/CMakeLists.txt 'add_library(korvane_botapi STATIC client.cpp)
target_link_libraries(korvane_botapi PUBLIC Qt6::Network korvane_base)'
    put "$t" botapi/client.cpp '#include "base/clock.h"
#include <QNetworkReply>'
    put "$t" accounts/CMakeLists.txt 'add_library(korvane_accounts STATIC registry.cpp registry.h)
target_link_libraries(korvane_accounts PUBLIC korvane_botapi)'
    put "$t" accounts/registry.h '#pragma once
#include <botapi/../base/clock.h>'
    put "$t" accounts/registry.cpp '#include "registry.h"'
    put "$t" campaigns/CMakeLists.txt '# Links korvane_botsession? Not in a comment.
add_library(korvane_campaigns STATIC campaignrun.cpp campaignrun.h)
target_link_libraries(korvane_campaigns PUBLIC korvane_botapi korvane_accounts)'
    put "$t" campaigns/campaignrun.h '#pragma once
#include <QTimer>
#include "accounts/registry.h"'
    put "$t" campaigns/campaignrun.cpp '#include "campaignrun.h"
#include "../base/clock.h"'
    put "$t" session/CMakeLists.txt 'add_library(korvane_botsession STATIC botsession.cpp botsession.h)
target_link_libraries(korvane_botsession PUBLIC korvane_botapi)'
    put "$t" session/botsession.h '#pragma once'
    put "$t" session/botsession.cpp '#include "session/botsession.h"
#include <base/clock.h>'
    put "$t" tests/support/CMakeLists.txt 'add_library(korvane_testsupport STATIC fakes.cpp)
target_link_libraries(korvane_testsupport PUBLIC korvane_campaigns korvane_botsession)'
    put "$t" tests/support/fakes.cpp '#include "campaigns/campaignrun.h"
#include "session/botsession.h"'
    put "$t" Korvane/CMakeLists.txt 'qt_add_qml_module(korvane_ui
    URI Korvane
    RESOURCE_PREFIX /
    QML_FILES Main.qml utils/Text.js pages/campaign/CampaignCard.qml pages/accounts/AccountVocabulary.js)
target_link_libraries(korvane_ui PUBLIC korvane_campaigns korvane_botsession)'
    put "$t" Korvane/Main.qml 'import QtQuick
import Korvane
import "utils/Text.js" as Text
import "pages/campaign"
Item {}'
    put "$t" Korvane/utils/Text.js '.pragma library'
    put "$t" Korvane/pages/campaign/CampaignCard.qml 'import QtQuick
import "../accounts/AccountVocabulary.js" as Vocabulary
import "/Korvane/utils/Text.js" as Text
Item {}'
    put "$t" Korvane/pages/accounts/AccountVocabulary.js '.pragma library
.import "../../utils/Text.js" as Text'
}

# The same window after a split into one QML module per feature.
split_modules() { # tree
    put "$1" Korvane/pages/campaign/CMakeLists.txt 'qt_add_qml_module(korvane_campaignqml URI Korvane.Campaign
    QML_FILES CampaignCard.qml)'
    put "$1" Korvane/pages/accounts/CMakeLists.txt 'qt_add_qml_module(korvane_accountsqml URI Korvane.Accounts
    QML_FILES AccountCard.qml AccountVocabulary.js)'
    put "$1" Korvane/pages/campaign/CampaignCard.qml 'import QtQuick
import Korvane.Accounts 1.0
Item {}'
    put "$1" Korvane/pages/accounts/AccountCard.qml 'import QtQuick
Item {}'
}

check() { # case name, tree, wanted exit code, wanted line pattern (empty for none)
    local out rc
    out=$(bash "$script" "$2" 2>&1)
    rc=$?
    if [ "$rc" -ne "$3" ] || { [ -n "$4" ] && ! grep -Eq -- "$4" <<<"$out"; }; then
        echo "FAIL: $1: exit $rc (wanted $3)${4:+, wanted a line like: $4}"
        echo "$out" | sed 's/^/    /'
        failures=$((failures + 1))
    else
        passed=$((passed + 1))
    fi
}

tree=$work/tree
baseline "$tree"
check "downward includes, links and imports" "$tree" 0 ""

baseline "$tree"
put "$tree" session/botsession.cpp '#include "session/botsession.h"
#include <campaigns/campaignrun.h>'
check "include in angle brackets" "$tree" 1 \
    'session/botsession.cpp: session \(layer 5\) depends on campaigns \(layer 5\) through <campaigns/campaignrun.h'

baseline "$tree"
put "$tree" session/botsession.cpp '#include "session/botsession.h"
#include "../campaigns/campaignrun.h"'
check "relative include into another folder" "$tree" 1 \
    'session/botsession.cpp: session \(layer 5\) depends on campaigns \(layer 5\) through "../campaigns/campaignrun.h'

baseline "$tree"
put "$tree" accounts/registry.h '#pragma once
#include <botapi/../campaigns/campaignrun.h>'
check "angle include that climbs out of a lower folder" "$tree" 1 \
    'accounts/registry.h: accounts \(layer 4\) depends on campaigns \(layer 5\)'

baseline "$tree"
put "$tree" campaigns/CMakeLists.txt 'add_library(korvane_campaigns STATIC campaignrun.cpp campaignrun.h)
target_link_libraries(korvane_campaigns PUBLIC korvane_botapi
    korvane_botsession)'
check "link to a library named apart from its folder" "$tree" 1 \
    'campaigns/CMakeLists.txt: campaigns \(layer 5\) depends on session \(layer 5\) through korvane_botsession'

baseline "$tree"
put "$tree" session/CMakeLists.txt 'add_library(korvane_botsession STATIC botsession.cpp botsession.h)
add_library(korvane_sessionpipes STATIC pipes.cpp)
target_link_libraries(korvane_botsession PUBLIC korvane_botapi)'
put "$tree" accounts/CMakeLists.txt 'add_library(korvane_accounts STATIC registry.cpp registry.h)
target_link_libraries(korvane_accounts PUBLIC korvane_botapi korvane_sessionpipes)'
check "link to a second library of a folder" "$tree" 1 \
    'accounts/CMakeLists.txt: accounts \(layer 4\) depends on session \(layer 5\) through korvane_sessionpipes'

baseline "$tree"
put "$tree" campaigns/CMakeLists.txt 'add_library(korvane_campaigns STATIC campaignrun.cpp campaignrun.h)
target_link_libraries(korvane_campaigns PUBLIC korvane_botapi korvane_testsupport)'
check "link to the tests' support" "$tree" 1 \
    'campaigns/CMakeLists.txt: campaigns depends on tests/, which only tests and tools may use, through korvane_testsupport'

baseline "$tree"
put "$tree" Korvane/pages/accounts/AccountVocabulary.js '.pragma library
.import "../campaign/CampaignFormat.js" as Format'
put "$tree" Korvane/pages/campaign/CampaignFormat.js '.pragma library'
check "QML import of a feature above" "$tree" 1 \
    'Korvane/pages/accounts/AccountVocabulary.js: Korvane/pages/accounts \(QML layer 4\) imports Korvane/pages/campaign \(QML layer 5\)'

baseline "$tree"
put "$tree" Korvane/pages/shop/ShopCard.qml 'import QtQuick
import "../accounts"
Item {}'
check "QML import of a feature beside" "$tree" 1 \
    'Korvane/pages/shop/ShopCard.qml: Korvane/pages/shop \(QML layer 4\) imports Korvane/pages/accounts \(QML layer 4\) through "../accounts"'

baseline "$tree"
put "$tree" Korvane/utils/Text.js '.pragma library
.import "/Korvane/pages/campaign/CampaignFormat.js" as Format'
put "$tree" Korvane/pages/campaign/CampaignFormat.js '.pragma library'
check "QML import of a resource path above" "$tree" 1 \
    'Korvane/utils/Text.js: Korvane/utils \(QML layer 0\) imports Korvane/pages/campaign \(QML layer 5\) through "/Korvane/pages/campaign/CampaignFormat.js"'

baseline "$tree"
put "$tree" Korvane/pages/campaign/CampaignCard.qml 'import QtQuick
import "../../Main.qml"
Item {}'
check "QML import of the window" "$tree" 1 \
    'Korvane/pages/campaign \(QML layer 5\) imports Korvane \(QML layer 6\)'

baseline "$tree"
put "$tree" Korvane/pages/campaign/CampaignCard.qml 'import QtQuick
import "../acounts/AccountVocabulary.js" as Vocabulary
Item {}'
check "QML import of nothing" "$tree" 1 \
    'CampaignCard.qml: imports "../acounts/AccountVocabulary.js", which names nothing in the tree'

baseline "$tree"
split_modules "$tree"
check "split modules importing downwards" "$tree" 0 ""

baseline "$tree"
split_modules "$tree"
put "$tree" Korvane/pages/accounts/AccountCard.qml 'import QtQuick
import Korvane.Campaign
Item {}'
check "QML module import of a feature above" "$tree" 1 \
    'Korvane/pages/accounts/AccountCard.qml: Korvane/pages/accounts \(QML layer 4\) imports Korvane/pages/campaign \(QML layer 5\) through Korvane.Campaign'

baseline "$tree"
split_modules "$tree"
put "$tree" Korvane/pages/campaign/CampaignCard.qml 'import QtQuick
import Korvane
Item {}'
check "QML module import of the window's module" "$tree" 1 \
    'Korvane/pages/campaign \(QML layer 5\) imports Korvane \(QML layer 6\) through Korvane$'

baseline "$tree"
put "$tree" Korvane/reports/CMakeLists.txt 'qt_add_qml_module(korvane_reportsqml URI Korvane.Reports QML_FILES Report.qml)'
put "$tree" Korvane/reports/Report.qml 'import QtQuick
Item {}'
check "QML module without a place" "$tree" 1 'Korvane/reports/: the QML module Korvane.Reports has no place'

echo "$passed cases passed, $failures failed"
[ "$failures" -eq 0 ]
