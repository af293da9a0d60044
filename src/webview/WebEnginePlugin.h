#pragma once

#include "ui/WebAreaFactory.h"

#include <QObject>

// The web engine behind WebAreaFactory. Pages share one persistent, named profile, made
// on the first page and released after the last page, before the application object.
class WebEnginePlugin final : public QObject, public WebAreaFactory
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID WebAreaFactory_iid)
    Q_INTERFACES(WebAreaFactory)

public:
    std::unique_ptr<WebArea> createWebArea(const WebAreaSettings &settings) override;
};
