// The product cards and the update banners on a model holding the values of each state.

#include "GalleryShot.h"

#include "model/AuthToolModel.h"
#include "platform/PathMonitor.h"
#include "ui/controls/GroupingPluginCard.h"
#include "ui/controls/ManagerUpdateAvailableBanner.h"
#include "ui/controls/OfflineAnalysisCard.h"
#include "ui/controls/PluginCard.h"
#include "ui/controls/UpdateAvailableBanner.h"

#include <list>
#include <memory>
#include <optional>

namespace {

using Version = std::optional<QString>;
const Version none = std::nullopt;

// The column widths of "我的产品" in the 1160×760 and the 980×660 window.
const QList<int> columnWidths{881, 701};

// The network as the shot says; nothing is watched.
class StillNetwork final : public platform::PathMonitor
{
public:
    // Watches nothing: each shot sets isOnline itself.
    void start() override {}
};

// The models behind the shots live as long as the gallery.
AuthToolModel &newModel()
{
    // Static, so every model made for a shot outlives the widgets built on it. Each call appends
    // one model and none is ever removed.
    static std::list<std::unique_ptr<AuthToolModel>> models;
    models.push_back(std::make_unique<AuthToolModel>(QUrl(QStringLiteral("https://halvra.example")),
                                                     std::make_unique<StillNetwork>()));
    return *models.back();
}

// Quotes a present version, so an empty one reads "" and blanks stay visible between the quotes,
// and writes absent for none. For example, 1.2.0 becomes "1.2.0".
QString shown(const Version &version)
{
    return version ? QStringLiteral("\"%1\"").arg(*version) : QStringLiteral("absent");
}

QString stateName(PluginInstallState state)
{
    switch (state) {
    case PluginInstallState::unknown:
        return QStringLiteral("unknown");
    case PluginInstallState::notInstalled:
        return QStringLiteral("notInstalled");
    case PluginInstallState::updateAvailable:
        return QStringLiteral("updateAvailable");
    case PluginInstallState::upToDate:
        return QStringLiteral("upToDate");
    }
    // Reached only for a value outside the four named states.
    return {};
}

QString yesNo(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// The shot at both column widths.
void addAtBothWidths(QList<Shot> &shots, const Shot &shot)
{
    // Each shot becomes two, its name suffixed with the width and its width replaced. For example,
    // plugin-card-menu yields plugin-card-menu-881 and plugin-card-menu-701, which is why the
    // entries below pass 0 as the width.
    for (const int width : columnWidths) {
        Shot sized = shot;
        sized.name += QStringLiteral("-%1").arg(width);
        sized.width = width;
        shots.append(sized);
    }
}

// One row of a card's table, in aggregate order name, state, installed, latest, online, busy,
// withMenu. Rows leave out trailing values to keep the defaults: online, not busy, no menu.
struct ProductState
{
    QString name;
    PluginInstallState state;
    Version installed;
    Version latest;
    bool online = true;
    bool busy = false;
    bool withMenu = false;
};

QList<Shot> pluginCardShots()
{
    using S = PluginInstallState;
    // Thirteen states, so 26 shots. They cover each install state, absent or blank versions,
    // offline, installing, versions long enough to wrap, and the open menu alone or with offline
    // and installing.
    const QList<ProductState> states{
        {QStringLiteral("not-installed"), S::notInstalled, none, QStringLiteral("1.3.0")},
        {QStringLiteral("update-available"), S::updateAvailable, QStringLiteral("1.2.0"),
         QStringLiteral("1.3.0")},
        {QStringLiteral("up-to-date"), S::upToDate, QStringLiteral("1.3.0"),
         QStringLiteral("1.3.0")},
        {QStringLiteral("unknown-nothing-installed"), S::unknown, none, none},
        {QStringLiteral("unknown-installed"), S::unknown, QStringLiteral("1.3.0"), none},
        {QStringLiteral("unknown-installed-blanks"), S::unknown, QStringLiteral("   "), none},
        {QStringLiteral("up-to-date-installed-absent"), S::upToDate, none, QStringLiteral("1.3.0")},
        {QStringLiteral("update-available-latest-absent"), S::updateAvailable,
         QStringLiteral("1.2.0"), none},
        {QStringLiteral("offline"), S::upToDate, QStringLiteral("1.3.0"), QStringLiteral("1.3.0"),
         false},
        {QStringLiteral("installing"), S::updateAvailable, QStringLiteral("1.2.0"),
         QStringLiteral("1.3.0"), true, true},
        {QStringLiteral("long-versions"), S::updateAvailable,
         QStringLiteral("1.2.0-beta.20261214+build.77.with.a.long.suffix"),
         QStringLiteral("1.3.0-rc.1+build.20261214.long.release.name"), true},
        {QStringLiteral("menu"), S::upToDate, QStringLiteral("1.3.0"), QStringLiteral("1.3.0"),
         true, false, true},
        {QStringLiteral("menu-offline-installing"), S::updateAvailable, QStringLiteral("1.2.0"),
         QStringLiteral("1.3.0"), false, true, true},
    };
    QList<Shot> shots;
    for (const ProductState &state : states) {
        // The text after the name spells out the model values the shot sets, with "; menu open"
        // appended when the row's last value asks for the menu.
        addAtBothWidths(
            shots, {QStringLiteral("plugin-card-") + state.name,
                    QStringLiteral("pluginInstallState %1, installedPluginVersionPublished %2, "
                                   "latestPluginVersion %3, isOnline %4, isInstalling %5%6")
                        .arg(stateName(state.state), shown(state.installed), shown(state.latest),
                             yesNo(state.online), yesNo(state.busy),
                             state.withMenu ? QStringLiteral("; menu open") : QString()),
                    0,
                    [state] {
                        // The lambda holds its own copy of the row and makes a fresh model on each
                        // call, so no two shots share state.
                        AuthToolModel &model = newModel();
                        // Every value is set before the card is constructed, so the card starts
                        // from the finished state.
                        model.set(model.pluginInstallState, state.state);
                        model.set(model.installedPluginVersionPublished, state.installed);
                        model.set(model.latestPluginVersion, state.latest);
                        model.set(model.isOnline, state.online);
                        model.set(model.isInstalling, state.busy);
                        return new PluginCard(model);
                    },
                    state.withMenu});
    }
    return shots;
}

QList<Shot> offlineAnalysisCardShots()
{
    using S = PluginInstallState;
    // Fourteen states, so 28 shots. Beyond the plugin card's cases, they cover an empty installed
    // version, versions written with a leading v, and the menu while offline with nothing
    // installed.
    const QList<ProductState> states{
        {QStringLiteral("nothing-installed"), S::unknown, none, none},
        {QStringLiteral("nothing-installed-offline"), S::unknown, none, none, false},
        {QStringLiteral("unknown-installed"), S::unknown, QStringLiteral("1.1.2"), none},
        {QStringLiteral("not-installed"), S::notInstalled, none, QStringLiteral("1.2.0")},
        {QStringLiteral("update-available"), S::updateAvailable, QStringLiteral("1.1.2"),
         QStringLiteral("1.2.0")},
        {QStringLiteral("update-available-offline"), S::updateAvailable, QStringLiteral("1.1.2"),
         QStringLiteral("1.2.0"), false},
        {QStringLiteral("update-available-latest-absent"), S::updateAvailable,
         QStringLiteral("1.1.2"), none},
        {QStringLiteral("up-to-date"), S::upToDate, QStringLiteral("1.2.0"),
         QStringLiteral("1.2.0")},
        {QStringLiteral("installed-version-empty"), S::unknown, QStringLiteral(""), none},
        {QStringLiteral("version-with-v"), S::upToDate, QStringLiteral("v1.2.0"),
         QStringLiteral("v1.2.0")},
        {QStringLiteral("installing"), S::updateAvailable, QStringLiteral("1.1.2"),
         QStringLiteral("1.2.0"), true, true},
        {QStringLiteral("menu"), S::upToDate, QStringLiteral("1.2.0"), QStringLiteral("1.2.0"),
         true, false, true},
        {QStringLiteral("menu-up-to-date-offline"), S::upToDate, QStringLiteral("1.2.0"),
         QStringLiteral("1.2.0"), false, false, true},
        {QStringLiteral("menu-nothing-installed-offline"), S::unknown, none, none, false, false,
         true},
    };
    QList<Shot> shots;
    for (const ProductState &state : states) {
        addAtBothWidths(
            shots,
            {QStringLiteral("offline-analysis-card-") + state.name,
             QStringLiteral("offlineAnalysisInstallState %1, offlineAnalysisInstalledVersion %2, "
                            "offlineAnalysisLatestVersion %3, isOnline %4, "
                            "isOfflineAnalysisBusy %5%6")
                 .arg(stateName(state.state), shown(state.installed), shown(state.latest),
                      yesNo(state.online), yesNo(state.busy),
                      state.withMenu ? QStringLiteral("; menu open") : QString()),
             0,
             [state] {
                 AuthToolModel &model = newModel();
                 // This card gets its own three properties and isOfflineAnalysisBusy, not the
                 // plugin card's properties set above.
                 model.set(model.offlineAnalysisInstallState, state.state);
                 model.set(model.offlineAnalysisInstalledVersion, state.installed);
                 model.set(model.offlineAnalysisLatestVersion, state.latest);
                 model.set(model.isOnline, state.online);
                 model.set(model.isOfflineAnalysisBusy, state.busy);
                 return new OfflineAnalysisCard(model);
             },
             state.withMenu});
    }
    return shots;
}

QList<Shot> groupingPluginCardShots()
{
    // The grouping card's rows carry only a published version, the network and a busy flag, with
    // no install state or latest version.
    struct GroupingState
    {
        QString name;
        Version version;
        bool online = true;
        bool busy = false;
        bool withMenu = false;
    };
    // Eight states, so 16 shots, among them an empty version and a version of two blanks.
    const QList<GroupingState> states{
        {QStringLiteral("absent"), none},
        {QStringLiteral("added"), QStringLiteral("1.2.2")},
        {QStringLiteral("empty-version"), QStringLiteral("")},
        {QStringLiteral("version-of-blanks"), QStringLiteral("  ")},
        {QStringLiteral("offline"), QStringLiteral("1.2.2"), false},
        {QStringLiteral("busy"), QStringLiteral("1.2.2"), true, true},
        {QStringLiteral("menu-added"), QStringLiteral("1.2.2"), true, false, true},
        {QStringLiteral("menu-absent"), none, true, false, true},
    };
    QList<Shot> shots;
    for (const GroupingState &state : states) {
        addAtBothWidths(shots,
                        {QStringLiteral("grouping-plugin-card-") + state.name,
                         QStringLiteral("groupingPluginVersionPublished %1, isOnline %2, "
                                        "isGroupingPluginBusy %3%4")
                             .arg(shown(state.version), yesNo(state.online), yesNo(state.busy),
                                  state.withMenu ? QStringLiteral("; menu open") : QString()),
                         0,
                         [state] {
                             AuthToolModel &model = newModel();
                             model.set(model.groupingPluginVersionPublished, state.version);
                             model.set(model.isOnline, state.online);
                             model.set(model.isGroupingPluginBusy, state.busy);
                             return new GroupingPluginCard(model);
                         },
                         state.withMenu});
    }
    return shots;
}

QList<Shot> bannerShots()
{
    // The latest version is a plain string and always given, while the installed one may be
    // absent.
    struct BannerState
    {
        QString name;
        QString latest;
        Version installed;
        bool online = true;
        bool busy = false;
    };
    // Six states for the add-in banner, so 12 shots.
    const QList<BannerState> addin{
        {QStringLiteral("installed"), QStringLiteral("1.3.0"), QStringLiteral("1.2.0")},
        {QStringLiteral("installed-absent"), QStringLiteral("1.3.0"), none},
        {QStringLiteral("installed-empty"), QStringLiteral("1.3.0"), QStringLiteral("")},
        {QStringLiteral("offline"), QStringLiteral("1.3.0"), QStringLiteral("1.2.0"), false},
        {QStringLiteral("installing"), QStringLiteral("1.3.0"), QStringLiteral("1.2.0"), true,
         true},
        {QStringLiteral("long-versions"),
         QStringLiteral("1.3.0-rc.1+build.20261214.long.release.name.for.wrapping"),
         QStringLiteral("1.2.0-beta.20261214+build.77.with.a.long.suffix.for.wrapping")},
    };
    QList<Shot> shots;
    for (const BannerState &state : addin) {
        addAtBothWidths(
            shots,
            {QStringLiteral("update-banner-") + state.name,
             QStringLiteral("latestVersion \"%1\", installedVersion %2, isOnline %3, "
                            "isInstalling %4")
                 .arg(state.latest, shown(state.installed), yesNo(state.online), yesNo(state.busy)),
             0, [state] {
                 AuthToolModel &model = newModel();
                 model.set(model.isOnline, state.online);
                 model.set(model.isInstalling, state.busy);
                 // The versions go to the banner's constructor rather than into the model, which
                 // gets only isOnline and isInstalling here.
                 return new UpdateAvailableBanner(model, state.latest, state.installed);
             }});
    }
    // Three states for the manager banner, so 6 shots. installed stays none in every row, since
    // this banner takes a release rather than an installed version.
    const QList<BannerState> manager{
        {QStringLiteral("available"), QStringLiteral("1.1.0"), none},
        {QStringLiteral("offline"), QStringLiteral("1.1.0"), none, false},
        {QStringLiteral("updating"), QStringLiteral("1.1.0"), none, true, true},
    };
    for (const BannerState &state : manager) {
        addAtBothWidths(shots,
                        {QStringLiteral("manager-update-banner-") + state.name,
                         QStringLiteral("release.version \"%1\", appVersion of the running tool, "
                                        "isOnline %2, isManagerUpdating %3")
                             .arg(state.latest, yesNo(state.online), yesNo(state.busy)),
                         0, [state] {
                             AuthToolModel &model = newModel();
                             model.set(model.isOnline, state.online);
                             model.set(model.isManagerUpdating, state.busy);
                             ManagerRelease release;
                             release.version = state.latest;
                             // Only the release's version is set; every other field keeps its
                             // default.
                             return new ManagerUpdateAvailableBanner(model, release);
                         }});
    }
    return shots;
}

} // namespace

// 88 shots in all: the offline-analysis card first, then the plugin card, the grouping card and
// both banners.
QList<Shot> cardShots()
{
    return offlineAnalysisCardShots() + pluginCardShots() + groupingPluginCardShots() +
           bannerShots();
}
