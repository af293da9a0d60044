// Renders every state of the shared controls, the product cards and the update banners to
// PNG, in a light and a dark palette, with an index of the values behind each image. Run by
// scripts/gallery under its own X server.

#include "GalleryShot.h"

#include "WindowShots.h"
#include "core/OperationTone.h"
#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/controls/ActionGroupHeader.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/CompactNotice.h"
#include "ui/controls/InfoTile.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/OperationBanner.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/ProductCardFrame.h"
#include "ui/controls/SectionHeader.h"
#include "ui/controls/SmallStatusPill.h"
#include "ui/controls/StatusPill.h"
#include "ui/controls/StatusTile.h"
#include "ui/controls/SymbolView.h"
#include "ui/pages/OfflinePanel.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QMenu>
#include <QPainter>
#include <QStyle>
#include <QStyleFactory>
#include <QTextStream>
#include <QVBoxLayout>

#include <functional>
#include <tuple>

namespace {

// Starts from a default-constructed QPalette and overrides the window, base, button, text, mid and
// highlight roles. Any role not set here keeps its default value. main pairs this palette with the
// style's standard palette, so every shot is saved twice.
QPalette darkPalette()
{
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(40, 40, 42));
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::Base, QColor(30, 30, 32));
    palette.setColor(QPalette::AlternateBase, QColor(46, 46, 48));
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::Button, QColor(54, 54, 56));
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Mid, QColor(92, 92, 96));
    palette.setColor(QPalette::Highlight, QColor(10, 132, 255));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // Menus draw inactive entries in the disabled text colour, etched with the light one.
    palette.setColor(QPalette::Light, QColor(54, 54, 56));
    // QPalette::setColor without a group sets every group, so the lines above make these roles
    // white in all groups. This loop then overrides only the Disabled group with grey. If the loop
    // ran first, those all-group calls would overwrite the grey again.
    for (const QPalette::ColorRole role :
         {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, QColor(128, 128, 132));
    return palette;
}

// Spells a flag for the values column of the index, so the rows read as plain words instead of 1
// and 0.
QString yesNo(bool value)
{
    return value ? QStringLiteral("yes") : QStringLiteral("no");
}

// A row holding the widgets at their own sizes, leading-aligned.
QWidget *leading(const QList<QWidget *> &widgets)
{
    // The row takes the widgets as children through its layout. The trailing stretch absorbs the
    // spare width, so the widgets keep their hinted sizes instead of being spread across the shot
    // width.
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    for (QWidget *widget : widgets)
        layout->addWidget(widget);
    layout->addStretch();
    return row;
}

// Crosses three looks with three forms into nine shots named inline-button-<look>-<form>, then
// appends four single shots for edge cases. Each make lambda captures its look and form by value,
// because render calls it after this function has returned and the loop variables are gone.
QList<Shot> buttonShots()
{
    QList<Shot> shots;
    struct Look
    {
        QString name;
        bool prominent;
        std::optional<ButtonRole> role;
    };
    // role stays std::nullopt for plain and prominent, and the values text prints "none" for it.
    const QList<Look> looks{{QStringLiteral("plain"), false, std::nullopt},
                            {QStringLiteral("prominent"), true, std::nullopt},
                            {QStringLiteral("destructive"), false, ButtonRole::destructive}};
    struct Form
    {
        QString name;
        bool busy;
        bool disabled;
    };
    const QList<Form> forms{{QStringLiteral("active"), false, false},
                            {QStringLiteral("disabled"), false, true},
                            {QStringLiteral("busy"), true, false}};
    for (const Look &look : looks) {
        for (const Form &form : forms) {
            // The values text is built from the same look and form the lambda passes to the
            // button, so the index row describes the image. For example, prominent with busy gives
            // inline-button-prominent-busy with "prominent yes, role none, busy yes, disabled no".
            shots.append(
                {QStringLiteral("inline-button-%1-%2").arg(look.name, form.name),
                 QStringLiteral("title \"检查更新\", prominent %1, role %2, busy %3, "
                                "disabled %4")
                     .arg(yesNo(look.prominent),
                          look.role ? QStringLiteral("destructive") : QStringLiteral("none"),
                          yesNo(form.busy), yesNo(form.disabled)),
                 320, [look, form] {
                     return leading(
                         {new InlineButton(QStringLiteral("检查更新"), form.busy, look.prominent,
                                           look.role, form.disabled, [] {})});
                 }});
        }
    }
    // Sets prominent and the destructive role together; the values text records the expected
    // outcome that prominent wins.
    shots.append({QStringLiteral("inline-button-prominent-destructive-role"),
                  QStringLiteral("title \"卸载\", prominent yes, role destructive: prominent wins"),
                  320, [] {
                      return leading({new InlineButton(QStringLiteral("卸载"), false, true,
                                                       ButtonRole::destructive, false, [] {})});
                  }});
    // An empty QString title; the values text states the minimum width the button should keep.
    shots.append({QStringLiteral("inline-button-empty-title"),
                  QStringLiteral("title \"\", plain: at least 96 px wide"), 320, [] {
                      return leading(
                          {new InlineButton(QString(), false, false, std::nullopt, false, [] {})});
                  }});
    shots.append(
        {QStringLiteral("inline-button-long-title"),
         QStringLiteral("title \"更新到 1.3.0-beta.20261214+build.77\", prominent"), 420, [] {
             // The only button shot laid out 420 px wide, so the long title has room to show
             // whether it is cut or kept whole.
             return leading({new InlineButton(QStringLiteral("更新到 1.3.0-beta.20261214+build.77"),
                                              false, true, std::nullopt, false, [] {})});
         }});
    shots.append({QStringLiteral("inline-button-focused"),
                  QStringLiteral("title \"立即更新\", plain, keyboard focus"), 320, [] {
                      auto *button = new InlineButton(QStringLiteral("立即更新"), false, false,
                                                      std::nullopt, false, [] {});
                      // render searches the frame for a child with this object name, activates the
                      // window and gives that child tab focus, so the focus ring appears in the
                      // image. No other button shot sets the name.
                      button->setObjectName(QStringLiteral("focus"));
                      return leading({button});
                  }});
    return shots;
}

// Builds one banner per tone with a typical message, then banners with a long and a blank message,
// then compact notices. All are 640 px wide except the long notice, which uses 360 px to force
// wrapping.
QList<Shot> stripShots()
{
    QList<Shot> shots;
    struct Tone
    {
        QString name;
        OperationTone tone;
        QString message;
    };
    const QList<Tone> tones{{QStringLiteral("error"), OperationTone::error,
                             QStringLiteral("安装失败：无法连接 Halvra 服务，请检查网络后重试。")},
                            {QStringLiteral("info"), OperationTone::info,
                             QStringLiteral("正在检查 WPS 数据分析版本...")},
                            {QStringLiteral("success"), OperationTone::success,
                             QStringLiteral("插件 1.3.0 已安装。请完全退出并重新打开 WPS 表格。")},
                            {QStringLiteral("warning"), OperationTone::warning,
                             QStringLiteral("已用本机缓存 1.2.0 修复，联网后请检查更新。")}};
    for (const Tone &tone : tones) {
        // The Tone is captured by value, so each lambda keeps its own copy of the message and tone
        // for the later render.
        shots.append({QStringLiteral("operation-banner-%1").arg(tone.name),
                      QStringLiteral("tone %1, message \"%2\"").arg(tone.name, tone.message), 640,
                      [tone] {
                          return new OperationBanner(tone.message, tone.tone);
                      }});
    }
    // Shared by the long banner and the long compact notice; each lambda captures its own copy.
    const QString longMessage = QStringLiteral(
        "当前离线，安装或更新需要连接 Halvra 服务。如需应急使用旧缓存，请在「更多」中选择「用本机缓"
        "存修复」。无法连接 Halvra 服务，请检查网络后重试。如需应急使用旧缓存，请在「更多」中选择「"
        "用本机缓存修复」。");
    shots.append({QStringLiteral("operation-banner-long"),
                  QStringLiteral("tone error, a message of several sentences (wraps)"), 640,
                  [longMessage] {
                      return new OperationBanner(longMessage, OperationTone::error);
                  }});
    shots.append({QStringLiteral("operation-banner-blanks"),
                  QStringLiteral("tone info, message \"   \" (blanks only)"), 640, [] {
                      // A message of three spaces shows how the banner handles text that is blank
                      // but not empty.
                      return new OperationBanner(QStringLiteral("   "), OperationTone::info);
                  }});
    shots.append({QStringLiteral("compact-notice"),
                  QStringLiteral("symbol info.circle, infoColor, short text"), 640, [] {
                      return new CompactNotice(QStringLiteral("info.circle"),
                                               QStringLiteral("病例数据仍只在本机处理。"),
                                               infoColor);
                  }});
    // Narrower than the banners (360 px), so the same long text wraps over more lines.
    shots.append({QStringLiteral("compact-notice-long"),
                  QStringLiteral("symbol checkmark.circle, system green, long text (wraps, "
                                 "never cut)"),
                  360, [longMessage] {
                      return new CompactNotice(QStringLiteral("checkmark.circle"), longMessage,
                                               systemGreen);
                  }});
    // A symbol name that is not among those drawn; the values text records that the notice draws
    // no symbol.
    shots.append({QStringLiteral("compact-notice-unknown-symbol"),
                  QStringLiteral("symbol \"no.such.symbol\" (draws nothing), brandColor"), 640, [] {
                      return new CompactNotice(QStringLiteral("no.such.symbol"),
                                               QStringLiteral("未知符号不画任何东西。"),
                                               brandColor);
                  }});
    return shots;
}

// Makes one shot per size and weight triple. Each shot holds the five listed symbols in brandColor
// followed by the same five in systemOrange, so there are three shots of ten symbols each.
QList<Shot> symbolShots()
{
    const QStringList names{QStringLiteral("exclamationmark.triangle"),
                            QStringLiteral("info.circle"), QStringLiteral("checkmark.circle"),
                            QStringLiteral("arrow.up.circle.fill"),
                            QStringLiteral("arrow.triangle.2.circlepath.circle.fill")};
    QList<Shot> shots;
    // The third tuple element is a plain C string wrapped in QLatin1String for arg. The chained
    // arg calls fill the lowest remaining placeholder each time: the joined names go to %1, the
    // size to %2 and the weight name to %3. The second triple therefore gives name symbols-22 and
    // "..., at size 22, regular, ...".
    for (const auto &[size, weight, weightName] :
         {std::tuple{14, QFont::DemiBold, "semibold"}, std::tuple{22, QFont::Normal, "regular"},
          std::tuple{48, QFont::Normal, "regular"}}) {
        shots.append({QStringLiteral("symbols-%1").arg(size),
                      QStringLiteral("%1 at size %2, %3, brandColor and system orange")
                          .arg(names.join(QStringLiteral(", ")))
                          .arg(size)
                          .arg(QLatin1String(weightName)),
                      640, [names, size, weight] {
                          QList<QWidget *> symbols;
                          // The colour loop is outside the name loop, so every symbol appears in
                          // brandColor before any appears in orange.
                          for (const QColor &color : {brandColor, systemOrange})
                              for (const QString &name : names)
                                  symbols.append(new SymbolView(name, size, weight, color));
                          return leading(symbols);
                      }});
    }
    return shots;
}

// Headings, section headers, both pill sizes and the action group header. Short texts are shown at
// their natural widths, and one subtitle at 360 px shows wrapping.
QList<Shot> textShots()
{
    QList<Shot> shots;
    shots.append({QStringLiteral("page-title"),
                  QStringLiteral("title \"我的产品\", subtitle short"), 640, [] {
                      return new PageTitle(QStringLiteral("我的产品"),
                                           QStringLiteral("管理本机的 WPS 插件和离线分析工具。"));
                  }});
    shots.append({QStringLiteral("page-title-long-subtitle"),
                  QStringLiteral("title \"概览\", subtitle longer than the width (wraps)"), 360,
                  [] {
                      return new PageTitle(
                          QStringLiteral("概览"),
                          QStringLiteral("查看账号、网络、插件与离线分析的状态；所有操作的结果"
                                         "都会显示在下方的提示条中，并写入本机日志。"));
                  }});
    shots.append({QStringLiteral("section-header"),
                  QStringLiteral("title \"本机产品\", detail one sentence"), 640, [] {
                      return new SectionHeader(QStringLiteral("本机产品"),
                                               QStringLiteral("安装、更新和移除本机的产品。"));
                  }});
    shots.append(
        {QStringLiteral("small-status-pill"),
         QStringLiteral("\"服务可访问\" system green; \"本机可用\" system orange"), 320, [] {
             return leading({new SmallStatusPill(QStringLiteral("服务可访问"), systemGreen),
                             new SmallStatusPill(QStringLiteral("本机可用"), systemOrange)});
         }});
    shots.append({QStringLiteral("status-pill"),
                  QStringLiteral("\"已添加\" system green; \"未添加\" system orange"), 320, [] {
                      return leading({new StatusPill(QStringLiteral("已添加"), systemGreen),
                                      new StatusPill(QStringLiteral("未添加"), systemOrange)});
                  }});
    shots.append({QStringLiteral("action-group-header"),
                  QStringLiteral("title \"Quick actions 快捷操作\" (shown in capitals)"), 320, [] {
                      return new ActionGroupHeader(QStringLiteral("Quick actions 快捷操作"));
                  }});
    return shots;
}

// Action rows with several kinds of accessory; status tiles with short, long and unknown-symbol
// texts, alone and in a grid; info tiles; and the offline panel on its own.
QList<Shot> rowAndTileShots()
{
    QList<Shot> shots;
    shots.append({QStringLiteral("action-row"),
                  QStringLiteral("symbol arrow.up.circle.fill, title, subtitle, accessory: plain "
                                 "button \"打开\""),
                  640, [] {
                      return new ActionRow(QStringLiteral("arrow.up.circle.fill"),
                                           QStringLiteral("检查管理工具更新"),
                                           QStringLiteral("查询服务端的最新版本。"),
                                           new InlineButton(QStringLiteral("打开"), false, false,
                                                            std::nullopt, false, [] {}));
                  }});
    shots.append(
        {QStringLiteral("action-row-long-subtitle"),
         QStringLiteral("a subtitle longer than the row (wraps), accessory: prominent "
                        "button"),
         420, [] {
             return new ActionRow(
                 QStringLiteral("info.circle"), QStringLiteral("服务方案"),
                 QStringLiteral("在默认浏览器中打开服务方案页面，查看套餐、额度与账单；"
                                "支付完成后回到管理工具即可。"),
                 new InlineButton(QStringLiteral("打开"), false, true, std::nullopt, false, [] {}));
         }});
    // nullptr builds the row with no accessory at all; the values text records what the row should
    // keep.
    shots.append({QStringLiteral("action-row-empty-accessory"),
                  QStringLiteral("no accessory: the row keeps padding, fill and outline"), 640, [] {
                      return new ActionRow(QStringLiteral("checkmark.circle"),
                                           QStringLiteral("已是最新版"),
                                           QStringLiteral("无需操作。"), nullptr);
                  }});
    shots.append(
        {QStringLiteral("action-row-tall-accessory"),
         QStringLiteral("an accessory taller than the texts: icon and texts centred"), 640, [] {
             // A stack of three buttons, the last one disabled, makes the accessory taller than
             // the title and subtitle. This lets the image show how the row aligns its icon and
             // texts against it.
             auto *accessory = new QWidget;
             auto *stack = new QVBoxLayout(accessory);
             stack->setContentsMargins(0, 0, 0, 0);
             stack->addWidget(new InlineButton(QStringLiteral("立即更新"), false, true,
                                               std::nullopt, false, [] {}));
             stack->addWidget(new InlineButton(QStringLiteral("稍后"), false, false, std::nullopt,
                                               false, [] {}));
             stack->addWidget(
                 new InlineButton(QStringLiteral("忽略"), false, false, std::nullopt, true, [] {}));
             return new ActionRow(QStringLiteral("arrow.triangle.2.circlepath.circle.fill"),
                                  QStringLiteral("管理工具更新"),
                                  QStringLiteral("下载校验后将自动覆盖。"), accessory);
         }});
    shots.append({QStringLiteral("status-tile"),
                  QStringLiteral("symbol checkmark.circle, system green, label \"网络\", value "
                                 "\"服务可访问\", detail \"可以安装和更新\""),
                  320, [] {
                      return new StatusTile(QStringLiteral("checkmark.circle"),
                                            QStringLiteral("网络"), QStringLiteral("服务可访问"),
                                            QStringLiteral("可以安装和更新"), systemGreen);
                  }});
    shots.append(
        {QStringLiteral("status-tile-long-texts"),
         QStringLiteral("a long label (wraps), long value and detail (cut with …)"), 320, [] {
             return new StatusTile(
                 QStringLiteral("exclamationmark.triangle"),
                 QStringLiteral("WPS 数据分析插件的安装状态、已安装版本与服务端最新版本"),
                 QStringLiteral("v1.3.0-beta.20261214+build.77 → v1.4.0 可用"),
                 QStringLiteral("点击「更新到 1.4.0」从服务端拉取最新版本并安装"), systemOrange);
         }});
    shots.append({QStringLiteral("status-tile-unknown-symbol"),
                  QStringLiteral("symbol \"no.such.symbol\": the tinted box stays empty"), 320, [] {
                      return new StatusTile(QStringLiteral("no.such.symbol"),
                                            QStringLiteral("账号"), QStringLiteral("未登录"),
                                            QStringLiteral("登录后可使用在线服务"), aiColor);
                  }});
    // The odd 701 px width leaves 689 px after the 12 px spacing, which does not split evenly
    // (344.5 each). This checks that a short tile and a long tile still come out the same width.
    shots.append({QStringLiteral("status-tile-grid"),
                  QStringLiteral("two tiles in equal grid columns (701 px), short and long texts: "
                                 "equal widths"),
                  701, [] {
                      auto *grid = new QWidget;
                      auto *layout = new QGridLayout(grid);
                      layout->setContentsMargins(0, 0, 0, 0);
                      layout->setSpacing(12);
                      // Equal stretch factors ask the grid to share the width equally between the
                      // columns, instead of in proportion to each tile's size hint, which differs
                      // with the length of its texts.
                      layout->setColumnStretch(0, 1);
                      layout->setColumnStretch(1, 1);
                      layout->addWidget(
                          new StatusTile(QStringLiteral("info.circle"), QStringLiteral("账号"),
                                         QStringLiteral("已登录"),
                                         QStringLiteral("到期 2027-01-01 08:00"), brandColor),
                          0, 0);
                      layout->addWidget(
                          new StatusTile(QStringLiteral("checkmark.circle"),
                                         QStringLiteral("DRG/DIP 离线分析"),
                                         QStringLiteral("v1.2.0 (最新)  ·  本机运行的 DRG/DIP 分析"
                                                        "，病例数据只在本机处理"),
                                         QStringLiteral("可以离线打开，也可以在联网时检查更新与重新"
                                                        "下载修复"),
                                         systemGreen),
                          0, 1);
                      return grid;
                  }});
    shots.append({QStringLiteral("info-tile"),
                  QStringLiteral("label \"管理工具版本\", value \"1.0.0\""), 320, [] {
                      return new InfoTile(QStringLiteral("管理工具版本"), QStringLiteral("1.0.0"));
                  }});
    shots.append({QStringLiteral("info-tile-long-value"),
                  QStringLiteral("a long value (cut with …)"), 320, [] {
                      return new InfoTile(QStringLiteral("服务地址"),
                                          QStringLiteral("https://staging.halvra.example/settings/"
                                                         "software?source=manager"));
                  }});
    shots.append({QStringLiteral("offline-panel"),
                  QStringLiteral("the offline notice, 640 x 360 (no page shows it)"), 640, [] {
                      // The fixed height gives the 640 by 360 frame named in the values text; the
                      // panel is never shown on a page otherwise.
                      auto *panel = new OfflinePanel;
                      panel->setFixedHeight(360);
                      return panel;
                  }});
    return shots;
}

// Lays the shot out at its width, shows it and saves it.
bool render(const Shot &shot, const QPalette &palette, const QString &path)
{
    // frame is a local top-level widget and owns the layout and the content from shot.make()
    // through Qt parenting. The content is destroyed when render returns, so each call gets fresh
    // widgets.
    QWidget frame;
    frame.setAttribute(Qt::WA_DontShowOnScreen, false);
    frame.setWindowFlag(Qt::FramelessWindowHint);
    frame.setPalette(palette);
    // Autofill paints the palette's Window colour behind the content, so the grab has that
    // background and no undefined area.
    frame.setAutoFillBackground(true);
    auto *layout = new QVBoxLayout(&frame);
    constexpr int margin = 16;
    layout->setContentsMargins(margin, margin, margin, margin);
    QWidget *content = shot.make();
    layout->addWidget(content);
    // The frame is the shot width plus both 16 px margins; a 320 px shot gives 352. When an item
    // trades height for width, such as wrapping text, the height is computed for that exact width.
    // Otherwise the layout's size hint height is used, so wrapped text gets the lines it needs at
    // that width.
    const int width = shot.width + 2 * margin;
    const int height = layout->hasHeightForWidth() ? layout->totalHeightForWidth(width)
                                                   : layout->totalSizeHint().height();
    frame.setFixedSize(width, height);
    frame.move(0, 0);
    frame.show();
    // Only shots that named a child "focus" take this step. The window is activated first because
    // focus is shown only in the active window.
    if (auto *focus = frame.findChild<QWidget *>(QStringLiteral("focus"))) {
        frame.activateWindow();
        focus->setFocus(Qt::TabFocusReason);
    }
    // Five rounds of event processing let the show, layout and polish events run before the grab.
    // The count is fixed; the loop does not wait for any condition.
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // save's result becomes render's result, so a file that cannot be written counts as a failure
    // in main.
    if (!shot.withMenu)
        return frame.grab().save(path);

    // The menu is a window of its own: drawn over the image where it opened.
    auto *more = frame.findChild<MoreMenuButton *>();
    // A withMenu shot whose widgets have no MoreMenuButton fails without writing a file.
    if (!more)
        return false;
    QMenu *menu = more->menu();
    // The menu opens at the button's bottom-left corner, converted to global coordinates.
    menu->popup(more->mapToGlobal(QPoint(0, more->height())));
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    // at is the menu's offset from the frame. The canvas is the union of the frame and the menu
    // rectangles, so a menu that reaches past the frame enlarges the image. For example, a 672 x
    // 140 frame with a 200 x 90 menu at (16, 120) gives a 672 x 210 canvas.
    const QPoint at = menu->geometry().topLeft() - frame.geometry().topLeft();
    const QRect canvas = QRect(QPoint(0, 0), frame.size()).united(QRect(at, menu->size()));
    QImage image(canvas.size(), QImage::Format_ARGB32);
    // Filling with the Window colour makes the area covered by neither grab match the frame
    // background.
    image.fill(palette.color(QPalette::Window));
    QPainter painter(&image);
    painter.drawPixmap(0, 0, frame.grab());
    painter.drawPixmap(at, menu->grab());
    painter.end();
    // The menu is closed after its grab is drawn, so it does not stay open while later shots are
    // rendered.
    menu->close();
    return image.save(path);
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    // The font is installed and Fusion set before any widget or palette is made, so every shot
    // uses the same font and style on any platform. The light palette below is read from the style
    // after this point, so it is Fusion's standard palette.
    installApplicationFont();
    QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    const QStringList arguments = QApplication::arguments();
    // Exactly one argument, the output folder, is accepted. A usage error exits with 2; a folder
    // or index that cannot be created exits with 1.
    if (arguments.size() != 2) {
        QTextStream(stderr) << "usage: gallery <folder>\n";
        return 2;
    }
    const QDir folder(arguments.at(1));
    // mkpath creates any missing parent folders and also succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path())) {
        QTextStream(stderr) << "gallery: cannot create " << folder.path() << "\n";
        return 1;
    }

    // The order of concatenation is the order of the rows in the index.
    QList<Shot> shots = symbolShots() + buttonShots() + stripShots() + textShots() +
                        rowAndTileShots() + cardShots();
    const QList<std::pair<QString, QPalette>> palettes{
        {QStringLiteral("light"), QApplication::style()->standardPalette()},
        {QStringLiteral("dark"), darkPalette()}};

    QFile index(folder.filePath(QStringLiteral("index.md")));
    // Truncate makes each run replace the previous index instead of appending to it.
    if (!index.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
        QTextStream(stderr) << "gallery: cannot write " << index.fileName() << "\n";
        return 1;
    }
    QTextStream out(&index);
    out << "# Control and card gallery\n\n| image | width | values |\n| --- | --- | --- |\n";
    int failures = 0;
    // Each shot is rendered once per palette into <name>-<palette>.png, for example
    // inline-button-plain-busy-dark.png. A shot that fails is reported on stderr, counted, and
    // gets no index row.
    for (const Shot &shot : shots) {
        for (const auto &[paletteName, palette] : palettes) {
            const QString file = QStringLiteral("%1-%2.png").arg(shot.name, paletteName);
            if (!render(shot, palette, folder.filePath(file))) {
                QTextStream(stderr) << "gallery: cannot save " << file << "\n";
                ++failures;
                continue;
            }
            out << "| " << file << " | " << shot.width << " | " << paletteName << "; "
                << shot.values << " |\n";
        }
    }
    // The window shots append their rows to the same index stream and return their own failure
    // count. Any failure from either part makes the exit code 1.
    failures += renderWindowShots(folder.path(), palettes, out);
    return failures == 0 ? 0 : 1;
}
