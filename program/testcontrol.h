#pragma once

// The control channel is not in the program an operator runs: it is the library
// `korvane_testcontrol`, which only `appKorvaneControlled` links
// (`tests/program/controlled_main.cpp`: the same start-up, handed the channel as a
// `StartupExtension`), built for the tests and never installed; `appKorvane` ignores
// `KORVANE_TEST_CONTROL` (`tst_testcontrol` checks that too). In that program the channel exists
// only when `KORVANE_TEST_CONTROL` names an absolute path for a local socket whose folder belongs
// to the user and is not writable by group or others, and where nothing lies yet; the socket is the
// owner's alone and takes one client at a time. Without the variable the program opens nothing.
// Requests are JSON lines: `eval` (a script in the window's context), `reveal` (one notch of the
// mouse wheel over the innermost view that hides the item, at a place where no drop-down list, spin
// box, slider or other view that can still move takes the wheel; refused when the wheel went to
// something else or the view is at its end), `click` (refused on an item that is hidden, disabled
// or outside the window, that something lies over, whether an item of the page, a popup or a dialog
// of the overlay or a modal dialog's shade, "for now" while that is still fading in or out, and
// when the press was taken by anything but the item or a part of it: the grab is then taken back
// and no release follows), `type`, `key`, `frames`, `grab`, `log` (the warnings since the last
// request) and `quit`. `tst_testcontrol` checks those refusals and requests;
// `tests/support/program/` holds the child process and client side the walk uses.

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantList>
#include <memory>

class QLocalServer;
class QLocalSocket;
class QImage;
class QJsonArray;
class QQmlContext;
class QQmlEngine;
class QQuickItem;
class QQuickWindow;

// What a script of the test control channel sees by name besides the window's ids: the channel
// itself and the module's singletons, as the documents reach them (the scripts' context has no
// imports of its own).
class ScriptScope : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QObject *control MEMBER control CONSTANT)
    Q_PROPERTY(QObject *DB MEMBER database NOTIFY servicesTaken)
    Q_PROPERTY(QObject *Shop MEMBER shop NOTIFY servicesTaken)
    Q_PROPERTY(QObject *Campaigns MEMBER campaigns NOTIFY servicesTaken)
    Q_PROPERTY(QObject *Accounts MEMBER accounts NOTIFY servicesTaken)
    Q_PROPERTY(QObject *Theme MEMBER theme CONSTANT)
    Q_PROPERTY(QObject *Auth MEMBER auth CONSTANT)
    Q_PROPERTY(QObject *BotSession MEMBER botSession NOTIFY servicesTaken)
    Q_PROPERTY(QObject *AppController MEMBER appController CONSTANT)
    Q_PROPERTY(QObject *StartupManager MEMBER startupManager CONSTANT)
    Q_PROPERTY(QObject *Toasts MEMBER toasts CONSTANT)

public:
    using QObject::QObject;
    // The singletons of the engine that the window's login has, each null where the module has
    // none of that name.
    void takeSingletons(QQmlEngine *engine);
    // The services' singletons, once the start-up has made them: an engine asks for a singleton
    // once, and one asked for earlier would stay null.
    void takeServices(QQmlEngine *engine);

    QObject *control = nullptr;
    QObject *database = nullptr;
    QObject *shop = nullptr;
    QObject *campaigns = nullptr;
    QObject *accounts = nullptr;
    QObject *theme = nullptr;
    QObject *auth = nullptr;
    QObject *botSession = nullptr;
    QObject *appController = nullptr;
    QObject *startupManager = nullptr;
    QObject *toasts = nullptr;

signals:
    void servicesTaken();
};

// The scripted operator's way into the real program, for the test that walks it end to end.
// Made only when KORVANE_TEST_CONTROL names a local socket in a folder that belongs to the user
// and that nobody else may write to; without the variable the program has no such channel.
// The socket is the owner's alone. One client at a time sends one JSON object per line and gets
// one answer line per request, {"id", "ok", "value"} or {"id", "ok": false, "error"}:
// - "eval" {"js"}: runs the function body js in the window's context (its ids, and `control`
//   for the helpers below, and the module's singletons) and answers what it returns, as JSON;
// - "reveal" {"item"}: turns the mouse wheel one notch over the innermost view that hides the
//   item the body item returns, at a place of the view where no other control takes the wheel,
//   and answers {"x", "y", "inView"}: where the item's centre is and whether it is whole in
//   sight; the caller waits for the view to come to rest and asks again until it is. Refused
//   when the wheel went to something else, or the view is at its end with the item still hidden;
// - "wheel" {"item", "delta"}: turns the wheel one notch over the view the body item returns
//   (a negative delta scrolls on, a positive one back), as "reveal" does, for a view whose rows
//   are made only as they come into sight; answers {"moved"}: false when it is at its end;
// - "click" {"item", "button"}: presses and releases the mouse on the item's centre, as a person
//   does, with the left button, or the right one when "button" is "right";
//   refused when it is hidden, disabled or out of the window, when something lies over it (a
//   popup, a toast, a dialog or its shade; "for now" when that is still fading in or out), and
//   when the press was taken by anything but the item or a part of it (the press is then taken
//   back, and no release follows);
// - "type" {"item", "text"}: focuses the item, selects what it holds and types the text key by
//   key; "keys" {"text"}: types the text key by key on whatever holds the keys, as a person
//   types without clicking first; "key" {"key"}: presses one key (Return, Enter, Tab, Backtab
//   (Shift+Tab), Escape, Backspace, Space, Up, Down, SelectAll (Ctrl+A)) on the focus;
// - "frames" {"count"}: answers after that many frames were drawn (the window is asked for them);
// - "grab" {"path", "atRest"}: writes a picture of the window as a PNG file and answers its
//   [width, height]; with atRest true, only once two pictures a moment apart are the same
//   (every transition over), answering [width, height, true], or after three seconds
//   [width, height, false];
// - "log": the warnings and errors logged since the last "log" (all are also written as before);
// - "quit": leaves the event loop, as the last window closing does.
class TestControl : public QObject
{
    Q_OBJECT

public:
    static constexpr const char *kVariable = "KORVANE_TEST_CONTROL";

    // The channel when the variable asks for one and its folder is fit for it, else none. The
    // log of warnings starts here, before the window's document is loaded.
    static std::unique_ptr<TestControl> fromEnvironment();
    ~TestControl() override;

    // The window the requests act on, once it is loaded.
    void attach(QQmlEngine *engine, QQuickWindow *window);
    // The services behind the login exist: the scripts reach them from now on.
    void servicesMade();

    // Helpers for the scripts of "eval".
    // The first object below `under` (the window when null) with this object name.
    Q_INVOKABLE QObject *find(const QString &objectName, QObject *under = nullptr) const;
    Q_INVOKABLE QVariantList findAll(const QString &objectName, QObject *under = nullptr) const;
    // Every popup and dialog below `under` (the window when null): Qt Quick popups, dialogs and
    // the standard dialogs of Qt Quick Dialogs.
    Q_INVOKABLE QVariantList popups(QObject *under = nullptr) const;
    // The class name of an object (a QML document's type begins with its file name).
    Q_INVOKABLE QString typeName(QObject *object) const;
    Q_INVOKABLE bool inherits(QObject *object, const QString &className) const;
    // The URL of the QML document the object was made in; empty for one made in C++.
    Q_INVOKABLE QString document(QObject *object) const;
    // The texts a person sees on the item and below it: every visible item's text and
    // placeholder text, in tree order, each with the class of its item and whether it lies
    // inside a standard button box or a standard dialog of Qt, whether it is an editor's text
    // (what someone typed or loaded) and whether it lies in a row of a view.
    Q_INVOKABLE QVariantList shownTexts(QObject *under) const;
    // How many visible loaders below `under` (the window when null) are still loading.
    Q_INVOKABLE int loading(QObject *under = nullptr) const;
    // Objects kept under a name between requests (a script's own variables end with it), for
    // as long as they live.
    Q_INVOKABLE int keep(const QString &name, const QVariantList &objects);
    Q_INVOKABLE QObject *kept(const QString &name, int index) const;

private:
    explicit TestControl(QLocalServer *server);
    void onConnection();
    void onReadable();
    QJsonObject handle(const QJsonObject &request, const QJsonValue &id);
    QVariant evaluate(const QString &body, QString *error) const;
    QQuickItem *itemOf(const QJsonObject &request, QString *error) const;
    QJsonObject reveal(QQuickItem *item);
    QJsonObject wheel(QQuickItem *view, int delta);
    // Turns the wheel one notch over the view at a place where nothing else takes it: 1, or
    // kNoPlace or kWentElsewhere with the reason in *error.
    static constexpr int kNoPlace = -1;
    static constexpr int kWentElsewhere = -2;
    int turnWheel(QQuickItem *view, bool vertical, int delta, QString *error);
    QJsonObject click(QQuickItem *item, Qt::MouseButton button = Qt::LeftButton);
    QJsonObject type(QQuickItem *item, const QString &text);
    void typeKeys(const QString &text);
    QJsonObject key(const QString &name);
    void whenFramesDrawn(int count, const QJsonValue &id);
    // Writes the picture and answers its size, followed by `more`.
    QJsonObject savePicture(const QImage &picture, const QString &path, const QJsonArray &more);
    void grabAtRest(const QString &path, const QJsonValue &id);
    void reply(const QJsonObject &answer);

    QLocalServer *m_server;
    QPointer<QLocalSocket> m_client;
    QByteArray m_buffer;
    QPointer<QQmlEngine> m_engine;
    QPointer<QQuickWindow> m_window;
    QQmlContext *m_context = nullptr;
    ScriptScope *m_scope = nullptr;
    qulonglong m_timestamp = 1;
    QHash<QString, QList<QPointer<QObject>>> m_kept;
};
