#pragma once

#include "FakePathMonitor.h"

#include "model/AuthToolModel.h"

#include <QtTest>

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

    // The network monitor reports no usable path; returns once the model has heard it.
    void goOffline()
    {
        network->report(false);
        QTRY_VERIFY(!model->isOnline());
    }

    void expectBanner(const QString &text, OperationTone tone) const
    {
        QCOMPARE(model->operationMessage(), text);
        QCOMPARE(model->operationTone(), tone);
    }

    std::unique_ptr<AuthToolModel> model;
    FakePathMonitor *network = nullptr;
};
