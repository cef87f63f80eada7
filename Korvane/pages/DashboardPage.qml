import QtQuick
import QtQuick.Controls
import Korvane

// Placeholder of the dashboard page until the page itself is built.
PagePlaceholder {
    id: page
}
