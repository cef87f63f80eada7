#pragma once

#include <QObject>
#include <QQmlPropertyMap>
#include <memory>

class ApplicationController;
class QQmlEngine;
class TestEnvironment;

// What the QML test cases may ask of the test itself: a settings store that fails to write,
// and the folder where pictures of the interface go.
class UiTestSupport : public QObject
{
    Q_OBJECT
    Q_PROPERTY(QString screenshotDir READ screenshotDir CONSTANT)

public:
    explicit UiTestSupport(TestEnvironment *environment, QObject *parent = nullptr);

    QString screenshotDir() const;
    // Puts a folder where the settings file belongs, so that every write to it fails.
    Q_INVOKABLE void breakSettingsStore();
    Q_INVOKABLE void repairSettingsStore();

private:
    TestEnvironment *m_environment;
};

// Names, locale, right-to-left layout, the Material style and the fonts, as the start-up sets them.
void prepareKorvaneQuickApplication();

// Prepares a Qt Quick Test like the program's start-up does (names, locale, right-to-left,
// Material style, fonts), with a real theme controller on a private settings store and a
// stand-in for the operator login (`appAuth`, a property map whose values the tests set).
class KorvaneQuickSetup : public QObject
{
    Q_OBJECT

public:
    KorvaneQuickSetup();
    ~KorvaneQuickSetup() override;

public slots:
    void applicationAvailable();
    void qmlEngineAvailable(QQmlEngine *engine);

private:
    std::unique_ptr<TestEnvironment> m_environment;
    std::unique_ptr<ApplicationController> m_controller;
    std::unique_ptr<UiTestSupport> m_support;
    std::unique_ptr<QQmlPropertyMap> m_auth;
};
