#include "testcontrol.h"

#include "viewscrolling.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QImage>
#include <QJSValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMouseEvent>
#include <QMutex>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQmlExpression>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <optional>
#include <unistd.h>

namespace {

// Warnings and errors logged since the last "log" request; every line also goes on to the
// handler that was in place before, so the program's standard error stays as it was.
QMutex g_logMutex;
QStringList g_logLines;
QtMessageHandler g_previousHandler = nullptr;

void recordMessage(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg || type == QtCriticalMsg || type == QtFatalMsg) {
        const char *kind = type == QtWarningMsg ? "warning" : type == QtCriticalMsg ? "critical" : "fatal";
        QMutexLocker lock(&g_logMutex);
        g_logLines.append(
            QStringLiteral("%1 %2: %3")
                .arg(QLatin1String(kind), QLatin1String(context.category ? context.category : "default"), message));
    }
    if (g_previousHandler)
        g_previousHandler(type, context, message);
}

// The folder of the socket must be the user's own and closed to other writers, so that no one
// else can put a socket of theirs where the program listens, or reach ours.
bool folderIsPrivate(const QString &socketPath, QString *why)
{
    const QFileInfo socket(socketPath);
    if (!socket.isAbsolute()) {
        *why = QStringLiteral("the socket path is not absolute");
        return false;
    }
    if (socket.exists()) {
        *why = QStringLiteral("something already lies at the socket path");
        return false;
    }
    const QFileInfo folder(socket.absolutePath());
    if (!folder.isDir()) {
        *why = QStringLiteral("the socket's folder does not exist");
        return false;
    }
    if (folder.ownerId() != ::getuid()) {
        *why = QStringLiteral("the socket's folder belongs to another user");
        return false;
    }
    if (folder.permissions() & (QFileDevice::WriteGroup | QFileDevice::WriteOther)) {
        *why = QStringLiteral("others may write to the socket's folder");
        return false;
    }
    return true;
}

QQuickItem *popupRoot(QObject *object)
{
    // A popup is no item; its content lies in the popup's own item, the parent of its
    // content item, which also holds the header and the footer of a dialog.
    if (object && object->inherits("QQuickPopup")) {
        auto *content = object->property("contentItem").value<QQuickItem *>();
        return content ? (content->parentItem() ? content->parentItem() : content) : nullptr;
    }
    return qobject_cast<QQuickItem *>(object);
}

QString documentOf(const QObject *object)
{
    const QQmlContext *context = qmlContext(object);
    return context ? context->baseUrl().toString() : QString();
}

// Qt's own standard dialogs (Qt Quick Dialogs' implementations) and the standard buttons of a
// button box: their texts come from Qt, not from this program's documents.
bool isQtStandardText(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem()) {
        if (documentOf(at).contains(QLatin1String("/QtQuick/Dialogs/")))
            return true;
        if (at != item && at->inherits("QQuickDialogButtonBox"))
            return !documentOf(item).startsWith(QLatin1String("qrc:/Korvane/"));
    }
    return false;
}

// Whether the item lies in a delegate of a view: a row of data (a file, a chat), not a caption.
bool isListed(const QQuickItem *item)
{
    for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickItemView"))
            return true;
    return false;
}

void collectTexts(const QQuickItem *item, QVariantList *out)
{
    if (!item->isVisible() || item->opacity() <= 0)
        return;
    // A label inside a control shows the control's own text, which is taken from the control.
    if (!item->inherits("QQuickIconLabel")) {
        const QMetaObject *meta = item->metaObject();
        for (const char *name : {"text", "placeholderText", "title"}) {
            const int index = meta->indexOfProperty(name);
            if (index < 0 || meta->property(index).userType() != QMetaType::QString)
                continue;
            const QString text = meta->property(index).read(item).toString().trimmed();
            if (text.isEmpty())
                continue;
            out->append(QVariantMap{
                {QStringLiteral("text"), text},
                {QStringLiteral("property"), QString::fromLatin1(name)},
                {QStringLiteral("type"), QString::fromLatin1(meta->className())},
                {QStringLiteral("objectName"), item->objectName()},
                {QStringLiteral("qt"), isQtStandardText(item)},
                {QStringLiteral("editable"), item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")},
                {QStringLiteral("listed"), isListed(item)}});
        }
    }
    for (const QQuickItem *child : item->childItems())
        collectTexts(child, out);
}

// The item a click at the scene point reaches: the deepest visible, enabled item there that
// takes mouse buttons, the topmost one of siblings first; a clipping item hides what lies outside it. The
// window's overlay itself is no target: it stands over the whole window whenever a popup is
// shown and passes on what no popup of it takes (a modal popup's shade is an item of its own).
QQuickItem *mouseTargetAt(QQuickItem *item, const QPointF &scenePoint)
{
    // A disabled item takes no pointer events: they pass to what lies beneath it.
    if (!item->isVisible() || item->opacity() <= 0 || !item->isEnabled())
        return nullptr;
    const bool inside = item->contains(item->mapFromScene(scenePoint));
    if (item->clip() && !inside)
        return nullptr;
    QList<QQuickItem *> children = item->childItems();
    std::stable_sort(children.begin(), children.end(),
                     [](const QQuickItem *a, const QQuickItem *b) { return a->z() < b->z(); });
    for (auto it = children.crbegin(); it != children.crend(); ++it)
        if (QQuickItem *found = mouseTargetAt(*it, scenePoint))
            return found;
    if (!inside || item->inherits("QQuickOverlay"))
        return nullptr;
    return item->acceptedMouseButtons() != Qt::NoButton ? item : nullptr;
}

bool isWithin(const QQuickItem *item, const QQuickItem *ancestor)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at == ancestor)
            return true;
    return false;
}

// The popup whose item holds the item, or null; a popup's item is a child of the popup.
QObject *popupHolding(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at->inherits("QQuickPopupItem") && at->parent() && at->parent()->inherits("QQuickPopup"))
            return at->parent();
    return nullptr;
}

QString nameOf(const QObject *object)
{
    if (!object)
        return QStringLiteral("nothing");
    const QString type = QString::fromLatin1(object->metaObject()->className()).section(QLatin1Char('_'), 0, 0);
    return object->objectName().isEmpty() ? type : QStringLiteral("%1 \"%2\"").arg(type, object->objectName());
}

// What a person would say lies over a point: the item, the nearest named item around it, and
// the popup it belongs to.
QString describeCover(const QQuickItem *item)
{
    if (!item)
        return QStringLiteral("nothing that takes a click");
    QString text = nameOf(item);
    if (item->objectName().isEmpty())
        for (const QQuickItem *at = item->parentItem(); at; at = at->parentItem())
            if (!at->objectName().isEmpty()) {
                text += QStringLiteral(" in ") + nameOf(at);
                break;
            }
    if (const QObject *popup = popupHolding(item))
        text += QStringLiteral(" of the popup ") + nameOf(popup);
    else if (item->parentItem() && item->parentItem()->inherits("QQuickOverlay"))
        text += QStringLiteral(" (the shade a modal popup lays over the window)");
    return text;
}

// A cover on its way in or out: an item still fading, or a popup in its opening or closing
// transition. A person waits for it; anything else that lies over a control keeps it covered.
bool isPassing(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at; at = at->parentItem())
        if (at->opacity() < 1)
            return true;
    const QObject *popup = popupHolding(item);
    return popup && !popup->property("opened").toBool();
}

// The row of a list (a delegate of a view) that holds the item, or null.
const QQuickItem *rowOf(const QQuickItem *item)
{
    for (const QQuickItem *at = item; at && at->parentItem(); at = at->parentItem()) {
        const QQuickItem *content = at->parentItem();
        const QQuickItem *view = content->parentItem();
        if (view && view->inherits("QQuickItemView") && view->property("contentItem").value<QQuickItem *>() == content)
            return at;
    }
    return nullptr;
}

// Whether what lies over the item is another row of the same list: the rows of a list never lie
// over each other once it has laid them out, so the list is being filled again or its rows are
// still moving to their places.
bool inAnotherRow(const QQuickItem *cover, const QQuickItem *item)
{
    const QQuickItem *row = rowOf(item);
    const QQuickItem *other = cover ? rowOf(cover) : nullptr;
    return row && other && row != other && row->parentItem() == other->parentItem();
}

// Whether a press that went to the grabber reached the control: the grabber is the control or
// lies inside it, or, for a control that takes no press itself (a label of a row), the control
// lies inside the grabber. A view, a popup's own item and the overlay take presses that no
// control took; those never count.
bool reachedControl(QObject *grabber, const QQuickItem *control)
{
    QQuickItem *item = qobject_cast<QQuickItem *>(grabber);
    // A pointer handler acts for the item it belongs to.
    for (QObject *at = grabber; !item && at; at = at->parent())
        item = qobject_cast<QQuickItem *>(at);
    if (!item)
        return false;
    if (isWithin(item, control))
        return true;
    return control->acceptedMouseButtons() == Qt::NoButton && isWithin(control, item) &&
           !item->inherits("QQuickFlickable") && !item->inherits("QQuickPopupItem") && !item->inherits("QQuickOverlay");
}

// The modal popup that keeps what a person does over the item from reaching it. While a modal
// popup is shown (opening, open or closing), the window's overlay takes every wheel turned and
// every press made over something outside all popups, before any item sees it.
QObject *modalPopupAbove(const QQuickWindow *window, const QQuickItem *item)
{
    if (popupHolding(item))
        return nullptr;
    for (const QQuickItem *layer : window->contentItem()->childItems()) {
        if (!layer->inherits("QQuickOverlay") || !layer->isVisible())
            continue;
        for (const QQuickItem *item : layer->childItems())
            if (item->isVisible() && item->inherits("QQuickPopupItem") && item->parent() &&
                item->parent()->inherits("QQuickPopup") && item->parent()->property("modal").toBool())
                return item->parent();
    }
    return nullptr;
}

// Records which item a wheel event sent to the window reached last: the one that took it.
class WheelWatch : public QObject
{
public:
    QPointer<QObject> receiver;
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Wheel && qobject_cast<QQuickItem *>(watched))
            receiver = watched;
        return false;
    }
};

struct NamedKey
{
    Qt::Key key = Qt::Key_unknown;
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

NamedKey keyNamed(const QString &name)
{
    static const QHash<QString, NamedKey> keys{
        {QStringLiteral("Return"), {Qt::Key_Return}}, {QStringLiteral("Enter"), {Qt::Key_Enter}},
        {QStringLiteral("Tab"), {Qt::Key_Tab}},       {QStringLiteral("Backtab"), {Qt::Key_Backtab, Qt::ShiftModifier}},
        {QStringLiteral("Escape"), {Qt::Key_Escape}}, {QStringLiteral("Backspace"), {Qt::Key_Backspace}},
        {QStringLiteral("Space"), {Qt::Key_Space}},   {QStringLiteral("Up"), {Qt::Key_Up}},
        {QStringLiteral("Down"), {Qt::Key_Down}},     {QStringLiteral("SelectAll"), {Qt::Key_A, Qt::ControlModifier}}};
    return keys.value(name);
}

// The objects below root, in the object tree and in the tree of items (delegates of views and
// repeaters have no object parent in the window), each once, nearest first; the ones named
// objectName, or all for an empty name.
QList<QObject *> objectsBelow(QObject *root, const QString &objectName, bool firstOnly)
{
    QList<QObject *> found;
    if (!root)
        return found;
    // A wait of the tests looks the window through on every frame: the walk keeps to what each
    // object already holds, and its set starts as large as the last one grew.
    static qsizetype sizeHint = 0;
    QList<QObject *> queue{root};
    QSet<QObject *> seen{root};
    queue.reserve(sizeHint);
    seen.reserve(sizeHint);
    const auto visit = [&queue, &seen](QObject *child) {
        const qsizetype before = seen.size();
        seen.insert(child);
        if (seen.size() != before)
            queue.append(child);
    };
    for (qsizetype next = 0; next < queue.size(); ++next) {
        QObject *object = queue.at(next);
        if (objectName.isEmpty() || object->objectName() == objectName) {
            found.append(object);
            if (firstOnly)
                break;
        }
        for (QObject *child : object->children())
            visit(child);
        // A popup is neither an item nor a window.
        if (auto *item = qobject_cast<QQuickItem *>(object)) {
            const QList<QQuickItem *> childItems = item->childItems();
            for (QQuickItem *child : childItems)
                visit(child);
        } else if (auto *window = qobject_cast<QQuickWindow *>(object)) {
            visit(window->contentItem());
        } else if (QQuickItem *popupItem = object->inherits("QQuickPopup") ? popupRoot(object) : nullptr) {
            visit(popupItem);
        }
    }
    sizeHint = qMax(sizeHint, seen.size());
    return found;
}

QJsonObject refusal(const QString &error)
{
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), error}};
}

QJsonObject answer(const QJsonValue &value = QJsonValue())
{
    return {{QStringLiteral("ok"), true}, {QStringLiteral("value"), value}};
}

} // namespace

std::unique_ptr<TestControl> TestControl::fromEnvironment()
{
    const QString path = qEnvironmentVariable(kVariable);
    if (path.isEmpty())
        return nullptr;
    QString why;
    if (!folderIsPrivate(path, &why)) {
        qWarning().noquote() << "[TestControl] No control channel:" << why;
        return nullptr;
    }
    auto *server = new QLocalServer;
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(path)) {
        qWarning().noquote() << "[TestControl] No control channel:" << server->errorString();
        delete server;
        return nullptr;
    }
    qInfo().noquote() << "[TestControl] Listening on" << path;
    return std::unique_ptr<TestControl>(new TestControl(server));
}

TestControl::TestControl(QLocalServer *server) : m_server(server)
{
    m_server->setParent(this);
    connect(m_server, &QLocalServer::newConnection, this, &TestControl::onConnection);
    g_previousHandler = qInstallMessageHandler(recordMessage);
}

TestControl::~TestControl()
{
    qInstallMessageHandler(g_previousHandler);
    g_previousHandler = nullptr;
}

namespace {

QObject *moduleSingleton(QQmlEngine *engine, const char *name)
{
    const int type = qmlTypeId("Korvane", 1, 0, name);
    if (type < 0)
        return nullptr;
    // A singleton written in QML is a JavaScript value that wraps its object.
    if (QObject *object = engine->singletonInstance<QObject *>(type))
        return object;
    return engine->singletonInstance<QJSValue>(type).toQObject();
}

} // namespace

void ScriptScope::takeSingletons(QQmlEngine *engine)
{
    database = moduleSingleton(engine, "DB");
    theme = moduleSingleton(engine, "Theme");
    auth = moduleSingleton(engine, "Auth");
    appController = moduleSingleton(engine, "AppController");
    startupManager = moduleSingleton(engine, "StartupManager");
    toasts = moduleSingleton(engine, "Toasts");
}

void ScriptScope::takeServices(QQmlEngine *engine)
{
    shop = moduleSingleton(engine, "Shop");
    campaigns = moduleSingleton(engine, "Campaigns");
    accounts = moduleSingleton(engine, "Accounts");
    botSession = moduleSingleton(engine, "BotSession");
    emit servicesTaken();
}

void TestControl::attach(QQmlEngine *engine, QQuickWindow *window)
{
    m_engine = engine;
    m_window = window;
    QQmlContext *windowContext = qmlContext(window);
    m_context = new QQmlContext(windowContext ? windowContext : engine->rootContext(), this);
    m_scope = new ScriptScope(m_context);
    m_scope->control = this;
    m_scope->takeSingletons(engine);
    m_context->setContextObject(m_scope);
    window->requestActivate();
}

void TestControl::servicesMade()
{
    if (m_scope && m_engine)
        m_scope->takeServices(m_engine);
}

void TestControl::onConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        if (m_client) {
            socket->disconnectFromServer();
            socket->deleteLater();
            continue;
        }
        m_client = socket;
        socket->setParent(this);
        connect(socket, &QLocalSocket::readyRead, this, &TestControl::onReadable);
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    }
}

void TestControl::onReadable()
{
    if (!m_client)
        return;
    m_buffer += m_client->readAll();
    for (qsizetype end = m_buffer.indexOf('\n'); end >= 0; end = m_buffer.indexOf('\n')) {
        const QByteArray line = m_buffer.left(end);
        m_buffer.remove(0, end + 1);
        QJsonParseError parseError;
        const QJsonObject request = QJsonDocument::fromJson(line, &parseError).object();
        const QJsonValue id = request.value(QStringLiteral("id"));
        if (parseError.error != QJsonParseError::NoError) {
            reply(refusal(QStringLiteral("not a JSON object: ") + parseError.errorString()));
            continue;
        }
        const QJsonObject result = handle(request, id);
        if (!result.isEmpty()) {
            QJsonObject withId = result;
            withId.insert(QStringLiteral("id"), id);
            reply(withId);
        }
    }
}

QJsonObject TestControl::handle(const QJsonObject &request, const QJsonValue &id)
{
    const QString op = request.value(QStringLiteral("op")).toString();
    if (op == QLatin1String("log")) {
        QMutexLocker lock(&g_logMutex);
        const QJsonArray lines = QJsonArray::fromStringList(g_logLines);
        g_logLines.clear();
        return answer(lines);
    }
    if (op == QLatin1String("quit")) {
        QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
        return answer();
    }
    if (!m_window)
        return refusal(QStringLiteral("the window is not loaded"));
    QString error;
    if (op == QLatin1String("eval")) {
        const QString body = request.value(QStringLiteral("js")).toString();
        // JSON text from the script's own engine, so that its arrays and objects arrive whole.
        const QVariant text = evaluate(QStringLiteral("const value = (function() {\n%1\n})();\n"
                                                      "return value === undefined ? \"null\" : JSON.stringify(value);")
                                           .arg(body),
                                       &error);
        if (!error.isEmpty())
            return refusal(error);
        const QJsonDocument document = QJsonDocument::fromJson("[" + text.toString().toUtf8() + "]");
        return answer(document.array().isEmpty() ? QJsonValue() : document.array().first());
    }
    if (op == QLatin1String("reveal") || op == QLatin1String("click") || op == QLatin1String("type") ||
        op == QLatin1String("wheel")) {
        QQuickItem *item = itemOf(request, &error);
        if (!item)
            return refusal(error);
        if (op == QLatin1String("reveal"))
            return reveal(item);
        if (op == QLatin1String("wheel"))
            return wheel(item, request.value(QStringLiteral("delta")).toInt() < 0 ? -120 : 120);
        if (op == QLatin1String("click"))
            return click(item, request.value(QStringLiteral("button")).toString() == QLatin1String("right")
                                   ? Qt::RightButton
                                   : Qt::LeftButton);
        return type(item, request.value(QStringLiteral("text")).toString());
    }
    if (op == QLatin1String("key"))
        return key(request.value(QStringLiteral("key")).toString());
    if (op == QLatin1String("keys")) {
        typeKeys(request.value(QStringLiteral("text")).toString());
        return answer();
    }
    if (op == QLatin1String("frames")) {
        whenFramesDrawn(qMax(1, request.value(QStringLiteral("count")).toInt(2)), id);
        return {};
    }
    if (op == QLatin1String("grab")) {
        const QString path = request.value(QStringLiteral("path")).toString();
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (request.value(QStringLiteral("atRest")).toBool()) {
            grabAtRest(path, id);
            return {};
        }
        return savePicture(m_window->grabWindow(), path, QJsonArray());
    }
    return refusal(QStringLiteral("unknown request: ") + op);
}

QVariant TestControl::evaluate(const QString &body, QString *error) const
{
    // The page stack and the slow pages' loaders live in the window's shell, made at sign-in, out
    // of reach of the window's names: a request names them as before and finds them by object
    // name (null before sign-in).
    static const QString shellNames = QStringLiteral(
        "const pageStack = control.find(\"pageStack\"), campaignLoader = control.find(\"campaignLoader\"),\n"
        "    accountsLoader = control.find(\"accountsLoader\"), personalInboxLoader = control.find(\"personalInboxLoader\");\n");
    QQmlExpression expression(m_context, m_window, QStringLiteral("(function() {\n%1%2\n})()").arg(shellNames, body));
    const QVariant value = expression.evaluate();
    if (expression.hasError())
        *error = expression.error().toString();
    return value;
}

QQuickItem *TestControl::itemOf(const QJsonObject &request, QString *error) const
{
    const QVariant value = evaluate(request.value(QStringLiteral("item")).toString(), error);
    if (!error->isEmpty())
        return nullptr;
    auto *item = qobject_cast<QQuickItem *>(value.value<QObject *>());
    if (!item)
        *error = QStringLiteral("the script named no item");
    return item;
}

QJsonObject TestControl::reveal(QQuickItem *item)
{
    if (!item->isVisible())
        return refusal(QStringLiteral("the item is hidden: ") + typeName(item));
    const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    QJsonObject where{{QStringLiteral("x"), centre.x()}, {QStringLiteral("y"), centre.y()}};
    // The innermost view that hides the item is turned first; a view that cannot be pointed at
    // because it lies out of sight itself waits for the views around it.
    QList<QQuickItem *> views;
    for (QQuickItem *at = item->parentItem(); at; at = at->parentItem())
        if (at->inherits("QQuickFlickable"))
            views.append(at);
    for (qsizetype i = 0; i < views.size(); ++i) {
        QQuickItem *view = views.at(i);
        if (insideView(item, view))
            continue;
        const QRectF rect = item->mapRectToItem(view, QRectF(0, 0, item->width(), item->height()));
        const bool vertical = rect.top() < -1 || rect.bottom() > view->height() + 1;
        // The wheel turned towards the item: a negative turn scrolls down (or on).
        const int delta = vertical ? (rect.top() < 0 ? 120 : -120) : (rect.left() < 0 ? 120 : -120);
        if (!view->property("interactive").toBool())
            return refusal(QStringLiteral("%1 hides %2 and does not scroll with the wheel")
                               .arg(describeCover(view), nameOf(item)));
        if (!canScroll(view, vertical, delta))
            return refusal(QStringLiteral("the wheel has scrolled %1 to its end and %2 still lies %3")
                               .arg(describeCover(view), nameOf(item),
                                    beyondContent(item, view, vertical)
                                        ? QStringLiteral("for now outside what it holds")
                                        : QStringLiteral("out of sight")));
        QString error;
        const int turned = turnWheel(view, vertical, delta, &error);
        if (turned < 0) {
            if (turned == kNoPlace && i + 1 < views.size())
                continue; // the view around it first
            return refusal(error);
        }
        where.insert(QStringLiteral("inView"), false);
        where.insert(QStringLiteral("turned"), nameOf(view));
        return answer(where);
    }
    where.insert(QStringLiteral("inView"), QRectF(0, 0, m_window->width(), m_window->height()).contains(centre));
    return answer(where);
}

int TestControl::turnWheel(QQuickItem *view, bool vertical, int delta, QString *error)
{
    // A place over the view where nothing else takes the wheel and nothing covers it, the finer
    // the search the nearer the view's edges.
    const QRectF window(0, 0, m_window->width(), m_window->height());
    static const qreal kPlaces[] = {0.5, 0.25, 0.75, 0.1, 0.9, 0.03, 0.97, 0.35, 0.65, 0.18, 0.82};
    // A dialog that was just closed holds the wheel until it has faded out: a person waits for
    // it (the refusal says "for now"); one that stays open keeps the view behind it still.
    if (const QObject *popup = modalPopupAbove(m_window, view)) {
        const bool passing = !popup->property("opened").toBool();
        *error = QStringLiteral("the wheel over %1 is held%2 by the modal popup %3")
                     .arg(describeCover(view), passing ? QStringLiteral(" for now") : QString(), nameOf(popup));
        return kWentElsewhere;
    }
    std::optional<QPointF> pointer;
    for (const qreal fy : kPlaces) {
        for (const qreal fx : kPlaces) {
            const QPointF at = view->mapToScene(QPointF(view->width() * fx, view->height() * fy));
            if (!window.contains(at))
                continue;
            QQuickItem *top = mouseTargetAt(m_window->contentItem(), at);
            if (!top || !isWithin(top, view))
                continue;
            bool free = true;
            for (QQuickItem *up = top; up && up != view; up = up->parentItem())
                free = free && !takesTheWheel(up, vertical, delta);
            if (free) {
                pointer = at;
                break;
            }
        }
        if (pointer)
            break;
    }
    if (!pointer) {
        *error = QStringLiteral("no place to turn the wheel over %1").arg(describeCover(view));
        return kNoPlace;
    }
    WheelWatch watch;
    qApp->installEventFilter(&watch);
    const QPoint angle = vertical ? QPoint(0, delta) : QPoint(delta, 0);
    m_timestamp += 100;
    QWheelEvent wheel(*pointer, m_window->mapToGlobal(*pointer), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    wheel.setTimestamp(m_timestamp);
    QCoreApplication::sendEvent(m_window, &wheel);
    qApp->removeEventFilter(&watch);
    if (!wheel.isAccepted() || watch.receiver != view) {
        *error = QStringLiteral("the wheel over %1 went to %2")
                     .arg(describeCover(view), describeCover(qobject_cast<QQuickItem *>(watch.receiver)));
        return kWentElsewhere;
    }
    return 1;
}

QJsonObject TestControl::wheel(QQuickItem *view, int delta)
{
    if (!view->inherits("QQuickFlickable"))
        return refusal(QStringLiteral("the item is no view: ") + typeName(view));
    if (!view->isVisible())
        return refusal(QStringLiteral("the item is hidden: ") + typeName(view));
    if (!view->property("interactive").toBool() || !canScroll(view, true, delta))
        return answer(QJsonObject{{QStringLiteral("moved"), false}});
    QString error;
    if (turnWheel(view, true, delta, &error) < 0)
        return refusal(error);
    return answer(QJsonObject{{QStringLiteral("moved"), true}});
}

QJsonObject TestControl::click(QQuickItem *item, Qt::MouseButton button)
{
    if (!item->isVisible())
        return refusal(QStringLiteral("the item is hidden: ") + typeName(item));
    if (!item->isEnabled())
        return refusal(QStringLiteral("the item is disabled: ") + typeName(item));
    const QPointF at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
    if (!QRectF(0, 0, m_window->width(), m_window->height()).contains(at))
        return refusal(QStringLiteral("the item lies outside the window: ") + typeName(item));
    // Nothing else may lie over the item's centre: a popup, a toast, a dialog or its shade. One
    // that is fading in or out is waited for (the refusal says "for now"); anything else keeps
    // the control covered and is not pressed, lest the press do what the person did not mean.
    QQuickItem *reached = mouseTargetAt(m_window->contentItem(), at);
    if (!reached || (!isWithin(reached, item) && !isWithin(item, reached))) {
        // The item itself may still be fading in (a dialog opening), or not laid out yet (nothing
        // takes a press at its centre, or another row of its list lies over it): then too a
        // person waits.
        const bool passing = !reached || isPassing(reached) || isPassing(item) || inAnotherRow(reached, item);
        return refusal(
            QStringLiteral("the item %1 is covered%2 by %3")
                .arg(nameOf(item), passing ? QStringLiteral(" for now") : QString(), describeCover(reached)));
    }
    const QPointF global = m_window->mapToGlobal(at);
    // Clicks far apart in time, so that two clicks on one spot never make a double click.
    m_timestamp += 1000;
    QMouseEvent press(QEvent::MouseButtonPress, at, at, global, button, button, Qt::NoModifier);
    press.setTimestamp(m_timestamp);
    QCoreApplication::sendEvent(m_window, &press);
    // The press counts only when the control itself took it: it, or a part of it, holds the
    // pointer now. Otherwise the grab is cancelled, as when a press is taken back, and no
    // release follows, so that what took the press by mistake does not act on it.
    const QEventPoint &point = press.point(0);
    QObject *grabber = press.exclusiveGrabber(point);
    const QList<QPointer<QObject>> passive = press.passiveGrabbers(point);
    bool received = grabber && reachedControl(grabber, item);
    for (const QPointer<QObject> &handler : passive)
        received = received || (!grabber && handler && reachedControl(handler, item));
    if (!received) {
        QObject *taker = grabber ? grabber : (passive.isEmpty() ? nullptr : passive.first().data());
        QQuickItem *takerItem = qobject_cast<QQuickItem *>(taker);
        const QString takenBy = takerItem ? describeCover(takerItem) : nameOf(taker);
        if (grabber)
            press.setExclusiveGrabber(point, nullptr);
        for (const QPointer<QObject> &handler : passive)
            if (handler)
                press.removePassiveGrabber(point, handler);
        // A popup on its way out (its shade fading, or a modal one without a shade whose overlay
        // took the press) still takes presses: a person waits for it.
        const QObject *modal =
            takerItem && takerItem->inherits("QQuickOverlay") ? modalPopupAbove(m_window, item) : nullptr;
        const bool passing = takerItem && (isPassing(takerItem) || (modal && !modal->property("opened").toBool()));
        return refusal(QStringLiteral("the press on %1 was taken%2 by %3%4")
                           .arg(nameOf(item), passing ? QStringLiteral(" for now") : QString(), takenBy,
                                modal ? QStringLiteral(" for the modal popup ") + nameOf(modal) : QString()));
    }
    QMouseEvent release(QEvent::MouseButtonRelease, at, at, global, button, Qt::NoButton, Qt::NoModifier);
    release.setTimestamp(m_timestamp + 50);
    QCoreApplication::sendEvent(m_window, &release);
    return answer(QJsonArray{at.x(), at.y()});
}

QJsonObject TestControl::type(QQuickItem *item, const QString &text)
{
    if (!item->isVisible() || !item->isEnabled())
        return refusal(QStringLiteral("the item takes no typing: ") + typeName(item));
    m_window->requestActivate();
    item->forceActiveFocus(Qt::MouseFocusReason);
    if (!item->hasActiveFocus())
        return refusal(QStringLiteral("the item takes no focus: ") + typeName(item));
    if (item->metaObject()->indexOfMethod("selectAll()") >= 0)
        QMetaObject::invokeMethod(item, "selectAll");
    typeKeys(text);
    return answer(item->property("text").toString());
}

void TestControl::typeKeys(const QString &text)
{
    for (const QChar c : text) {
        const int code = c.unicode() < 128 && c.isLetterOrNumber() ? c.toUpper().unicode() : 0;
        QKeyEvent press(QEvent::KeyPress, code, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_window, &press);
        QKeyEvent release(QEvent::KeyRelease, code, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(m_window, &release);
    }
}

QJsonObject TestControl::key(const QString &name)
{
    const NamedKey named = keyNamed(name);
    if (named.key == Qt::Key_unknown)
        return refusal(QStringLiteral("unknown key: ") + name);
    QKeyEvent press(QEvent::KeyPress, named.key, named.modifiers);
    QCoreApplication::sendEvent(m_window, &press);
    QKeyEvent release(QEvent::KeyRelease, named.key, named.modifiers);
    QCoreApplication::sendEvent(m_window, &release);
    return answer();
}

void TestControl::whenFramesDrawn(int count, const QJsonValue &id)
{
    auto *waiting = new QObject(this);
    auto remaining = std::make_shared<int>(count);
    const auto finish = [this, waiting, id](const QJsonObject &result) {
        QJsonObject withId = result;
        withId.insert(QStringLiteral("id"), id);
        reply(withId);
        waiting->deleteLater();
    };
    // Queued: a threaded render loop swaps on its own thread.
    connect(
        m_window, &QQuickWindow::frameSwapped, waiting,
        [this, remaining, finish] {
            if (--*remaining > 0) {
                m_window->update();
                return;
            }
            finish(answer());
        },
        Qt::QueuedConnection);
    QTimer::singleShot(30000, waiting, [finish] { finish(refusal(QStringLiteral("no frame was drawn in 30 s"))); });
    m_window->update();
}

QJsonObject TestControl::savePicture(const QImage &picture, const QString &path, const QJsonArray &more)
{
    if (picture.isNull() || !picture.save(path, "PNG"))
        return refusal(QStringLiteral("the window's picture could not be written to ") + path);
    QJsonArray size{picture.width(), picture.height()};
    for (const QJsonValue &value : more)
        size.append(value);
    return answer(size);
}

void TestControl::grabAtRest(const QString &path, const QJsonValue &id)
{
    // Transitions (a theme switch animates every button) move only when a frame is drawn, so
    // the window is at rest when a picture equals the one before it across a frame drawn 25 ms
    // after that one: on a loaded machine two pictures a moment apart may have no frame between
    // them. A hidden window draws none; a spinner never rests: after 3 s the last picture is taken.
    constexpr int kApartMs = 25;
    constexpr int kMostMs = 3000;
    struct Comparison
    {
        QImage previous;
        QElapsedTimer clock;
        bool awaitingFrame = false;
    };
    auto state = std::make_shared<Comparison>();
    state->previous = m_window->grabWindow();
    state->clock.start();
    auto *waiting = new QObject(this);
    auto *apart = new QTimer(waiting);
    apart->setSingleShot(true);
    apart->setInterval(kApartMs);
    const auto compare = [this, state, waiting, apart, id, path] {
        state->awaitingFrame = false;
        const QImage picture = m_window ? m_window->grabWindow() : QImage();
        const bool atRest = picture == state->previous;
        if (!atRest && !picture.isNull() && state->clock.elapsed() < kMostMs) {
            state->previous = picture;
            apart->start();
            return;
        }
        QJsonObject withId = savePicture(picture, path, QJsonArray{atRest});
        withId.insert(QStringLiteral("id"), id);
        reply(withId);
        waiting->deleteLater();
    };
    connect(apart, &QTimer::timeout, waiting, [this, state, compare] {
        if (!m_window || !m_window->isExposed() || state->clock.elapsed() >= kMostMs) {
            compare();
            return;
        }
        state->awaitingFrame = true;
        m_window->update();
    });
    // Queued: a threaded render loop swaps on its own thread.
    connect(
        m_window, &QQuickWindow::frameSwapped, waiting,
        [state, compare] {
            if (state->awaitingFrame)
                compare();
        },
        Qt::QueuedConnection);
    QTimer::singleShot(kMostMs + 1000, waiting, [state, compare] {
        if (state->awaitingFrame)
            compare();
    });
    apart->start();
}

void TestControl::reply(const QJsonObject &answerObject)
{
    if (!m_client)
        return;
    m_client->write(QJsonDocument(answerObject).toJson(QJsonDocument::Compact) + '\n');
    m_client->flush();
}

QObject *TestControl::find(const QString &objectName, QObject *under) const
{
    const QList<QObject *> found = objectsBelow(under ? under : m_window.data(), objectName, true);
    return found.isEmpty() ? nullptr : found.first();
}

QVariantList TestControl::findAll(const QString &objectName, QObject *under) const
{
    QVariantList found;
    for (QObject *object : objectsBelow(under ? under : m_window.data(), objectName, false))
        found.append(QVariant::fromValue(object));
    return found;
}

QVariantList TestControl::popups(QObject *under) const
{
    QVariantList found;
    for (QObject *object : objectsBelow(under ? under : m_window.data(), QString(), false))
        if (object->inherits("QQuickPopup") || object->inherits("QQuickAbstractDialog"))
            found.append(QVariant::fromValue(object));
    return found;
}

QString TestControl::typeName(QObject *object) const
{
    return object ? QString::fromLatin1(object->metaObject()->className()) : QString();
}

bool TestControl::inherits(QObject *object, const QString &className) const
{
    return object && object->inherits(className.toLatin1().constData());
}

QVariantList TestControl::shownTexts(QObject *under) const
{
    QVariantList texts;
    QQuickItem *root = under ? popupRoot(under) : (m_window ? m_window->contentItem() : nullptr);
    if (root)
        collectTexts(root, &texts);
    return texts;
}

QString TestControl::document(QObject *object) const
{
    return object ? documentOf(object) : QString();
}

int TestControl::loading(QObject *under) const
{
    QQuickItem *root = under ? popupRoot(under) : (m_window ? m_window->contentItem() : nullptr);
    int count = 0;
    QList<QQuickItem *> queue;
    if (root)
        queue.append(root);
    while (!queue.isEmpty()) {
        QQuickItem *item = queue.takeLast();
        // QQuickLoader's status: Loader.Loading is 2. Asked before its visibility: a loader may
        // stay hidden until what it loads is whole, as the campaign page's hosts do.
        if (item->inherits("QQuickLoader") && item->property("status").toInt() == 2)
            ++count;
        if (item->isVisible())
            queue.append(item->childItems());
    }
    return count;
}

int TestControl::keep(const QString &name, const QVariantList &objects)
{
    QList<QPointer<QObject>> list;
    for (const QVariant &value : objects)
        list.append(value.value<QObject *>());
    m_kept.insert(name, list);
    return int(list.size());
}

QObject *TestControl::kept(const QString &name, int index) const
{
    const QList<QPointer<QObject>> list = m_kept.value(name);
    return index >= 0 && index < list.size() ? list.at(index).data() : nullptr;
}
