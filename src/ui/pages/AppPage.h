#pragma once

#include <QString>

#include <array>

// The window's five pages, in sidebar order.
enum class AppPage { overview, localPlugin, servicePlan, accountSettings, guide };

namespace AppPages {

const std::array<AppPage, 5> &allCases();
// The page's symbol name and its title in the sidebar.
QString symbol(AppPage page);
QString title(AppPage page);

} // namespace AppPages
