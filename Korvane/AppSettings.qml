import Qt.labs.settings as Labs

// The window's persistent settings object. Everything that persists values from the interface
// uses this type, so that moving to another settings backend touches only this file.
// Declare the stored values as properties and set category, as on Qt's Settings type.
Labs.Settings {
}
