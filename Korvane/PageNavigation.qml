import QtQuick

// The page the window shows, by its index: remembered with the window's settings, restored
// before sign-in, and set by the sidebar, the shortcuts and the pages. A plain value holder:
// the sidebar draws the navigation, so no hidden tab buttons (seventeen icons) are made for it.
QtObject {
    property int currentIndex: 0
}
