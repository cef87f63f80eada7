#include "brandimages.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_Korvane();
Q_GHS_KEEP_REFERENCE(qml_register_types_Korvane)

// The module's plugin: its types, and in every engine that imports it the brand mark's pictures
// (image://brand/mark), so that the window, its tests and every other engine draw the same ones.
class KorvanePlugin : public QQmlEngineExtensionPlugin
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QQmlEngineExtensionInterface_iid)

public:
    explicit KorvanePlugin(QObject *parent = nullptr) : QQmlEngineExtensionPlugin(parent)
    {
        volatile auto registration = &qml_register_types_Korvane;
        Q_UNUSED(registration)
    }

    void initializeEngine(QQmlEngine *engine, const char *uri) override
    {
        Q_UNUSED(uri)
        if (!engine->imageProvider(BrandImages::providerId()))
            engine->addImageProvider(BrandImages::providerId(), new BrandImageProvider);
    }
};

#include "korvaneplugin.moc"
