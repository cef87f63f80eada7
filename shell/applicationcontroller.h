/*
 * Resolves a colour at each read: a getter hands its light and dark value to pick(), which chooses
 * by m_darkMode, so no colour is cached. The properties that can change share the one signal
 * themeChanged(), and a switch therefore makes bindings read the palette again. darkMode has no
 * WRITE accessor; it is changed through setDarkMode(), which can refuse. A new colour needs a
 * getter with both values and a property with the same NOTIFY, or bindings on it stay at the old
 * theme.
 */
#pragma once

// The light/dark palette is kept across launches.

#include <QColor>
#include <QObject>

// The light/dark choice of the user interface and the palette colours that depend on it.
class ApplicationController : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool darkMode READ darkMode NOTIFY themeChanged)
    Q_PROPERTY(QColor primaryLight READ primaryLight NOTIFY themeChanged)
    Q_PROPERTY(QColor primarySoft READ primarySoft NOTIFY themeChanged)
    Q_PROPERTY(QColor focusRing READ focusRing NOTIFY themeChanged)
    Q_PROPERTY(QColor sidebarBg READ sidebarBg NOTIFY themeChanged)
    Q_PROPERTY(QColor sidebarHover READ sidebarHover NOTIFY themeChanged)
    Q_PROPERTY(QColor sidebarActive READ sidebarActive NOTIFY themeChanged)
    Q_PROPERTY(QColor sidebarBorder READ sidebarBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor background READ background NOTIFY themeChanged)
    Q_PROPERTY(QColor card READ card NOTIFY themeChanged)
    Q_PROPERTY(QColor surface READ surface NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceRaised READ surfaceRaised NOTIFY themeChanged)
    Q_PROPERTY(QColor surfaceMuted READ surfaceMuted NOTIFY themeChanged)
    Q_PROPERTY(QColor inputBackground READ inputBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor inputBorder READ inputBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor inputHoverBorder READ inputHoverBorder NOTIFY themeChanged)
    Q_PROPERTY(QColor divider READ divider NOTIFY themeChanged)
    Q_PROPERTY(QColor textColor READ textColor NOTIFY themeChanged)
    Q_PROPERTY(QColor textSecondary READ textSecondary NOTIFY themeChanged)
    Q_PROPERTY(QColor textMuted READ textMuted NOTIFY themeChanged)
    Q_PROPERTY(QColor successLight READ successLight NOTIFY themeChanged)
    Q_PROPERTY(QColor warningLight READ warningLight NOTIFY themeChanged)
    Q_PROPERTY(QColor muteLight READ muteLight NOTIFY themeChanged)
    Q_PROPERTY(QColor dangerLight READ dangerLight NOTIFY themeChanged)
    Q_PROPERTY(QColor border READ border NOTIFY themeChanged)
    Q_PROPERTY(QColor shadow READ shadow NOTIFY themeChanged)
    Q_PROPERTY(QColor shadowSoft READ shadowSoft NOTIFY themeChanged)
    Q_PROPERTY(QColor successText READ successText NOTIFY themeChanged)
    Q_PROPERTY(QColor warningText READ warningText NOTIFY themeChanged)
    Q_PROPERTY(QColor dangerText READ dangerText NOTIFY themeChanged)
    Q_PROPERTY(QColor imageViewerBackground READ imageViewerBackground NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonNeutral READ buttonNeutral NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonNeutralHover READ buttonNeutralHover NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonNeutralPressed READ buttonNeutralPressed NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonDisabled READ buttonDisabled NOTIFY themeChanged)
    Q_PROPERTY(QColor buttonDisabledText READ buttonDisabledText NOTIFY themeChanged)
    Q_PROPERTY(QColor placeholderTextColor READ placeholderTextColor NOTIFY themeChanged)
    // The Qt version the program runs on, for the about card.
    Q_PROPERTY(QString qtVersion READ qtVersion CONSTANT)

public:
    // Reads the stored mode before it returns, so the getters are right from the first read and no
    // signal is needed for the initial state.
    explicit ApplicationController(QObject *parent = nullptr);

    // Changes as soon as setDarkMode() succeeds, while themeChanged() follows from the event loop:
    // a direct read in between already gives the new mode.
    bool darkMode() const { return m_darkMode; }
    // qVersion() names the library loaded at run time, which can differ from the QT_VERSION_STR
    // the program was compiled with.
    QString qtVersion() const { return QString::fromLatin1(qVersion()); }
    // True when the requested mode is in force; false when storing it failed.
    Q_INVOKABLE bool setDarkMode(bool enabled);

    QColor primaryLight() const { return pick("#dbeafe", "#263a5c"); }
    // Same pair as primaryLight(); the two are separate literals, so a change to one does not
    // reach the other.
    QColor primarySoft() const { return pick("#dbeafe", "#263a5c"); }
    QColor focusRing() const { return pick("#bfdbfe", "#557bb7"); }
    // Dark in both modes, so whatever is drawn on the sidebar needs a light colour even in the
    // light theme.
    QColor sidebarBg() const { return pick("#173B68", "#1a2638"); }
    QColor sidebarHover() const { return pick("#2B466A", "#2a394f"); }
    QColor sidebarActive() const { return pick("#2563eb", "#315b98"); }
    QColor sidebarBorder() const { return pick("#365477", "#38485e"); }
    QColor background() const { return pick("#F3F6FB", "#171f2e"); }
    QColor card() const { return pick("#ffffff", "#222d3e"); }
    QColor surface() const { return pick("#f8fafc", "#1c2738"); }
    // In the light theme this, card() and inputBackground() are all white; only the dark theme
    // tells them apart by shade.
    QColor surfaceRaised() const { return pick("#ffffff", "#29364a"); }
    QColor surfaceMuted() const { return pick("#f1f5f9", "#2b394d"); }
    QColor inputBackground() const { return pick("#ffffff", "#202b3c"); }
    QColor inputBorder() const { return pick("#cbd5e1", "#46546b"); }
    QColor inputHoverBorder() const { return pick("#94a3b8", "#637894"); }
    QColor divider() const { return pick("#e8edf5", "#344155"); }
    QColor textColor() const { return pick("#0f172a", "#f1f5f9"); }
    QColor textSecondary() const { return pick("#5b6b80", "#c5cfdd"); }
    // Equal to textSecondary() in the light theme and dimmer than it in the dark one.
    QColor textMuted() const { return pick("#5b6b80", "#9aa8ba"); }
    QColor successLight() const { return pick("#dcfce7", "#1d3b30"); }
    QColor warningLight() const { return pick("#fef3c7", "#46391f"); }
    QColor muteLight() const { return pick("#fef3c7", "#46391f"); }
    QColor dangerLight() const { return pick("#fee2e2", "#482a32"); }
    QColor border() const { return pick("#e2e8f0", "#39485d"); }
    // Matches border() in the light theme, but in the dark one it is darker than background(), so
    // that it still reads as a shadow.
    QColor shadow() const { return pick("#e2e8f0", "#111a27"); }
    QColor shadowSoft() const { return pick("#edf1f7", "#202b3c"); }
    QColor successText() const { return pick("#15803d", "#5bd39a"); }
    QColor warningText() const { return pick("#975a06", "#f4c76d"); }
    QColor dangerText() const { return pick("#b91c1c", "#ff8c9a"); }
    QColor imageViewerBackground() const { return pick("#F1F5F9", "#1a2638"); }
    QColor buttonNeutral() const { return pick("#eef2f7", "#2b394d"); }
    // The neutral button moves away from its resting shade in steps: hover and then pressed get
    // darker in the light theme and lighter in the dark one.
    QColor buttonNeutralHover() const { return pick("#e2e8f0", "#36465d"); }
    QColor buttonNeutralPressed() const { return pick("#dbe3ee", "#40526a"); }
    QColor buttonDisabled() const { return pick("#e2e8f0", "#303c4f"); }
    QColor buttonDisabledText() const { return pick("#94a3b8", "#91a0b3"); }
    QColor placeholderTextColor() const { return pick("#64748b", "#aab6c5"); }

signals:
    // Carries no value; receivers read the getters again. Several changes in one turn give one
    // signal, even when they end at the mode they began with.
    void themeChanged();

private:
    // Both arguments must be Latin-1 literals that QColor can parse, since a malformed one gives
    // an invalid colour and no error. With m_darkMode true, card() passes "#ffffff" and "#222d3e"
    // and gets the second.
    QColor pick(const char *light, const char *dark) const { return QColor(QLatin1String(m_darkMode ? dark : light)); }

    bool m_darkMode = false;
    // True from the first change until the queued timer runs; meanwhile further changes add no
    // second timer.
    bool m_themeChangePending = false;
};
