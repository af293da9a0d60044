/*
 * Maps each of the five pages to the symbol name and Chinese title the sidebar shows, and lists
 * the pages in one fixed order.
 */
#include "ui/pages/AppPage.h"

namespace AppPages {

const std::array<AppPage, 5> &allCases()
{
    // Static storage lets callers keep the returned reference for the whole program; the order
    // starts with overview and ends with guide.
    static constexpr std::array<AppPage, 5> cases{AppPage::overview, AppPage::localPlugin,
                                                  AppPage::servicePlan, AppPage::accountSettings,
                                                  AppPage::guide};
    return cases;
}

QString symbol(AppPage page)
{
    switch (page) {
    case AppPage::overview:
        return QStringLiteral("square.grid.2x2");
    case AppPage::localPlugin:
        return QStringLiteral("wrench.and.screwdriver");
    case AppPage::servicePlan:
        return QStringLiteral("cart");
    case AppPage::accountSettings:
        return QStringLiteral("person.crop.circle");
    case AppPage::guide:
        return QStringLiteral("questionmark.circle");
    }
    // The switch returns for every named page, so only a value cast outside the enum gets this
    // empty name.
    return {};
}

QString title(AppPage page)
{
    switch (page) {
    case AppPage::overview:
        return QStringLiteral("概览");
    case AppPage::localPlugin:
        return QStringLiteral("我的产品");
    case AppPage::servicePlan:
        return QStringLiteral("服务方案");
    case AppPage::accountSettings:
        return QStringLiteral("账户设置");
    case AppPage::guide:
        return QStringLiteral("帮助支持");
    }
    // Same as symbol: only a value outside the enum reaches this empty title.
    return {};
}

} // namespace AppPages
