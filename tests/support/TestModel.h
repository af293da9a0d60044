#pragma once

#include "FakePathMonitor.h"

#include "model/AuthToolModel.h"

#include <memory>

// A model with a network monitor the test drives, and the service at `serviceBaseURL`.
struct TestModel
{
    explicit TestModel(const QUrl &serviceBaseURL = QUrl(QStringLiteral("https://halvra.example")))
    {
        auto monitor = std::make_unique<FakePathMonitor>();
        network = monitor.get();
        model = std::make_unique<AuthToolModel>(serviceBaseURL, std::move(monitor));
    }

    std::unique_ptr<AuthToolModel> model;
    FakePathMonitor *network = nullptr;
};
