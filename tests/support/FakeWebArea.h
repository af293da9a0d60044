#pragma once

#include "ui/WebAreaFactory.h"
#include "ui/WebAreaLoader.h"

#include <QList>
#include <QPointer>
#include <QWidget>

// A page without an engine: it records what it is told to load and lets the test play
// the engine's navigation events.
class FakeWebArea final : public WebArea
{
public:
    explicit FakeWebArea(const WebAreaSettings &settings)
        : settings(settings)
        , m_widget(new QWidget)
    {}
    ~FakeWebArea() override { delete m_widget.data(); }

    QWidget *widget() override { return m_widget; }
    void load(const QUrl &url) override { loads.append(url); }
    void evaluate(const QString &, std::function<void(const QVariant &)> done) override
    {
        if (done)
            done(QVariant());
    }

    void start(const QUrl &url) { settings.events.started(url); }
    void finish(const QUrl &current) { settings.events.finished(current); }
    void fail(const QString &error) { settings.events.failed(error); }

    WebAreaSettings settings;
    QList<QUrl> loads;

private:
    QPointer<QWidget> m_widget;
};

// Hands out fake pages and remembers the last one; installed for the whole test process.
class FakeWebAreaFactory final : public WebAreaFactory
{
public:
    std::unique_ptr<WebArea> createWebArea(const WebAreaSettings &settings) override
    {
        auto area = std::make_unique<FakeWebArea>(settings);
        last = area.get();
        ++made;
        return area;
    }

    // Installs one factory for the process, so no test ever starts the engine.
    static FakeWebAreaFactory &install()
    {
        static FakeWebAreaFactory factory;
        WebAreaLoader::setFactory(&factory);
        return factory;
    }

    FakeWebArea *last = nullptr;
    int made = 0;
};
