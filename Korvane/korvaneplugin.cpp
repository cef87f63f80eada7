#include "resourceimages.h"

#include <QQmlEngine>
#include <QtQml/qqmlextensionplugin.h>

extern void qml_register_types_Korvane();
Q_GHS_KEEP_REFERENCE(qml_register_types_Korvane)

// The module's plugin: its types, and in the engine it initialises the brand mark's pictures
// (image://brand/mark) and the resources' (image://resource/...). Qt initialises only the first
// engine of a process that imports the module (the window's); the test rig gives every engine of
// its own the same providers.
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
        ResourceImages::addProviders(engine);
    }
};

#include "korvaneplugin.moc"
