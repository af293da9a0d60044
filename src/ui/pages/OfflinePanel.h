#pragma once

#include "ui/controls/RoundedFrame.h"

// A page-sized notice that the service cannot be reached and the products stay manageable.
// No page shows it in this version.
class OfflinePanel final : public RoundedFrame
{
    Q_OBJECT

public:
    static constexpr int maxSentenceWidth = 420;
    static constexpr int margin = 12;

    explicit OfflinePanel(QWidget *parent = nullptr);
};
