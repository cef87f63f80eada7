#!/usr/bin/env bash
# Installs everything the build, the tests and the program need on Debian 12.
# Safe to run again: packages already present are not touched, and npm
# assets are only fetched when the lock file changed.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(
    cmake ninja-build ccache lld clang pkg-config clang-format universal-ctags
    qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
    qt6-websockets-dev qt6-svg-dev qt6-l10n-tools qt6-tools-dev qt6-tools-dev-tools
    libqt6sql6-sqlite libqt6svg6 qt6-qpa-plugins
    qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
    qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtquick-dialogs
    qml6-module-qtqml qml6-module-qtqml-models qml6-module-qtqml-workerscript
    qml6-module-qttest qml6-module-qt-labs-settings qml6-module-qtquick-shapes
    qml6-module-qt5compat-graphicaleffects qml6-module-qt-labs-folderlistmodel qml6-module-qtmultimedia
    qt6-translations-l10n
    libgl-dev libxkbcommon-dev libvulkan-dev
    libssl-dev openssl libsqlite3-dev sqlite3
    libuchardet-dev
    librsvg2-bin fonts-dejavu-core
    # The interface's own font has no emoji; the operator's texts and the forms' hints do.
    fonts-noto-color-emoji
    qt6-image-formats-plugins
    qt6-translations-l10n
    hunspell myspell-fa
    libphonenumber-dev
    tzdata
    xvfb
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    SUDO=""
    [ "$(id -u)" -ne 0 ] && SUDO="sudo"
    echo "[install-deps] installing: ${missing[*]}"
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# Assets of other projects (fonts, icons) come from npm, pinned by deps/package-lock.json.
# Some Node.js installations bring npm beside node without a command of its own on PATH: it is
# then run through node from where that installation keeps it.
npm=(npm)
if ! command -v npm >/dev/null; then
    cli=""
    if command -v node >/dev/null; then
        nodedir=$(dirname "$(readlink -f "$(command -v node)")")
        for c in "$nodedir/../lib/node_modules/npm/bin/npm-cli.js" /usr/lib/node_modules/npm/bin/npm-cli.js \
                 /usr/share/nodejs/npm/bin/npm-cli.js; do
            [ -f "$c" ] && { cli=$c; break; }
        done
    fi
    if [ -z "$cli" ]; then
        echo "[install-deps] npm is required (Node.js and npm)" >&2
        exit 1
    fi
    npm=(node "$cli")
fi
stamp=deps/node_modules/.lock-stamp
if [ ! -f "$stamp" ] || ! cmp -s deps/package-lock.json "$stamp"; then
    echo "[install-deps] installing npm assets"
    (cd deps && "${npm[@]}" ci --no-audit --no-fund --ignore-scripts --loglevel=error)
    cp deps/package-lock.json "$stamp"
fi
