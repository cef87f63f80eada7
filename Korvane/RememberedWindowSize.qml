import QtQuick
import Korvane

// The size the operator gave the window, kept in the settings: the window binds its size to
// width and height, and fit() fits it to the screen it opens on once it is made. A size that
// the screen forced on the window there (a smaller screen, a larger scale) is not the
// operator's and is not stored over it, so that the next start on a larger screen or at
// another scale opens at the operator's size; any other size the window takes is stored.
QtObject {
    id: keeper

    required property Window window
    readonly property alias width: stored.windowWidth
    readonly property alias height: stored.windowHeight

    // The size the screen made the window smaller to (0 on a side it left alone), kept while
    // the window keeps it on that side.
    property size _forced: Qt.size(0, 0)
    property bool _fitted: false

    function fit() {
        const forced = WindowRequests.fitToScreen(window)
        _forced = Qt.size(forced.width > 0 && forced.width < stored.windowWidth ? forced.width : 0,
                          forced.height > 0 && forced.height < stored.windowHeight ? forced.height : 0)
        _fitted = true
    }

    property AppSettings _stored: AppSettings {
        id: stored
        category: "Korvane"

        property int windowWidth: 1200
        property int windowHeight: 900
    }

    property Connections _watch: Connections {
        target: keeper.window
        function onWidthChanged() {
            if (!keeper._fitted || keeper.window.width === keeper._forced.width)
                return
            keeper._forced.width = 0
            stored.windowWidth = keeper.window.width
        }
        function onHeightChanged() {
            if (!keeper._fitted || keeper.window.height === keeper._forced.height)
                return
            keeper._forced.height = 0
            stored.windowHeight = keeper.window.height
        }
    }
}
