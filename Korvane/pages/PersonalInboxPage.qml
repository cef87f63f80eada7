import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the personal inbox page until the page itself is built.
PagePlaceholder {
    id: page
}
