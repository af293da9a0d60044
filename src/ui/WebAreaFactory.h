#pragma once

#include <QString>
#include <QUrl>
#include <QVariant>
#include <QtPlugin>

#include <functional>
#include <memory>

class QWidget;

// One page of the web engine as the web view plugin hands it out: a widget, a load and
// three navigation events of the main frame. Everything the tool decides about them
// (log lines, the target report) stays in WebView; the plugin only adapts the engine.
class WebArea
{
public:
    struct Events final
    {
        // A main-frame navigation started, towards `url`.
        std::function<void(const QUrl &url)> started;
        // A page answered and finished loading (an HTTP error answer too); `current` is
        // the page's URL after any redirects, empty when it has none.
        std::function<void(const QUrl &current)> finished;
        // A navigation that had an answer failed afterwards. A failure before any answer
        // (name, connection, certificate, cancel) reports nothing.
        std::function<void(const QString &errorText)> failed;
    };

    virtual ~WebArea() = default;

    // The page's widget; the area deletes it when it goes.
    virtual QWidget *widget() = 0;
    virtual void load(const QUrl &url) = 0;
    // Runs a script in the page's main frame and hands its result back (used by tests).
    virtual void evaluate(const QString &script, std::function<void(const QVariant &)> done) = 0;
};

struct WebAreaSettings final
{
    // The folder of the tool's one persistent profile; the factory makes the profile there
    // on first use and keeps it for every later page.
    QString profilePath;
    // Run at document ready in the main frame only; none when empty.
    QString documentReadyScript;
    WebArea::Events events;
    // Where the main frame may go; when empty it may go anywhere. Otherwise a main-frame
    // navigation elsewhere and every new window are refused, an http(s) address among them
    // handed to `openElsewhere`, and the page's permission requests are denied and its
    // downloads handed to `openElsewhere` as well. Nothing is ever saved.
    std::function<bool(const QUrl &url)> staysInView;
    std::function<void(const QUrl &url)> openElsewhere;
};

// What the web view plugin implements; loaded at run time so that the tool itself never
// links the web engine.
class WebAreaFactory
{
public:
    virtual ~WebAreaFactory() = default;
    virtual std::unique_ptr<WebArea> createWebArea(const WebAreaSettings &settings) = 0;
};

#define WebAreaFactory_iid "halvrasoft.management-tool.WebAreaFactory/2"
Q_DECLARE_INTERFACE(WebAreaFactory, WebAreaFactory_iid)
