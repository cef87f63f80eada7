import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the campaign centre until the page itself is built; it takes no window reference.
PagePlaceholder {
    id: page
}
