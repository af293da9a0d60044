// The shared controls: the inline button's forms and presses, the message strips' tones,
// symbols, cut and wrapped texts, tiles in a grid and a change of appearance.

#include "TestHome.h"
#include "UiTesting.h"

#include "core/OperationTone.h"
#include "core/Theme.h"
#include "ui/Fonts.h"
#include "ui/Symbols.h"
#include "ui/controls/ActionRow.h"
#include "ui/controls/InlineButton.h"
#include "ui/controls/LineLimitLabel.h"
#include "ui/controls/OperationBanner.h"
#include "ui/controls/PageTitle.h"
#include "ui/controls/RoundedFrame.h"
#include "ui/controls/SmallStatusPill.h"
#include "ui/controls/StatusTile.h"
#include "ui/controls/SymbolView.h"
#include "ui/controls/TextLabel.h"

#include <QAccessible>
#include <QGridLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

// Registering these three types as metatypes lets them be used as QTest data columns, so that
// addColumn and QFETCH can carry the optional role, the look and the tone.
Q_DECLARE_METATYPE(std::optional<ButtonRole>)
Q_DECLARE_METATYPE(InlineButton::Look)
Q_DECLARE_METATYPE(OperationTone)

namespace {

// The text the inline button shows while it is busy, in place of its title. Its accessible
// description also takes this text.
const QString busyText = QStringLiteral("处理中");

// `over` laid at `opacity` on the opaque `under`.
QColor composed(const QColor &under, const QColor &over, qreal opacity)
{
    // The over colour's own alpha is scaled by the extra opacity. For example, an alpha of 0.08
    // painted at 0.55 gives 0.044. Each channel is then blended source-over onto the opaque under
    // colour, and the result is opaque again.
    const qreal alpha = over.alphaF() * opacity;
    return QColor::fromRgbF(under.redF() * (1 - alpha) + over.redF() * alpha,
                            under.greenF() * (1 - alpha) + over.greenF() * alpha,
                            under.blueF() * (1 - alpha) + over.blueF() * alpha);
}

// Compares only red, green and blue, in 0 to 255 units, and ignores alpha. The default tolerance
// of 3 per channel absorbs rounding in blending.
bool near(const QColor &a, const QColor &b, int tolerance = 3)
{
    return std::abs(a.red() - b.red()) <= tolerance &&
           std::abs(a.green() - b.green()) <= tolerance &&
           std::abs(a.blue() - b.blue()) <= tolerance;
}

QString describe(const QColor &color)
{
    // Formats a colour for the failure messages of QVERIFY2.
    return QStringLiteral("rgb(%1, %2, %3)").arg(color.red()).arg(color.green()).arg(color.blue());
}

} // namespace

// Each private slot is a test, and QtTest runs them in declaration order. A slot ending in _data
// fills the rows for the slot of the same name, which then runs once per row.
class ControlsTest final : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void applicationFontIsTheToolsOwn();
    void inlineButtonForms_data();
    void inlineButtonForms();
    void inlineButtonKeys();
    void inlineButtonWidth_data();
    void inlineButtonWidth();
    void inlineButtonSpinsOnlyWhileBusyAndVisible();
    void operationBannerTone_data();
    void operationBannerTone();
    void messagesStayPlainText();
    void longBannerMessageWraps();
    void symbolsAreTintedAndUnknownOnesDrawNothing_data();
    void symbolsAreTintedAndUnknownOnesDrawNothing();
    void filledSymbolsAreDiscsWithTheGlyphCutOut_data();
    void filledSymbolsAreDiscsWithTheGlyphCutOut();
    void statusTilesInAGridKeepEqualWidths_data();
    void statusTilesInAGridKeepEqualWidths();
    void lineLimitedText_data();
    void lineLimitedText();
    void darkPaletteRepaintsWithoutRebuild_data();
    void darkPaletteRepaintsWithoutRebuild();
    void pillRecoloursInPlace();
    void actionRowShowsAWrappedSubtitleWhole();
    void textHeightFollowsEveryChange();
    void roundedPanelLooksAsItsPaths_data();
    void roundedPanelLooksAsItsPaths();
};

// The family check is skipped on macOS. On other platforms QFontInfo reports the family actually
// resolved, so a fallback font would fail the check. uiFont must give a pixel-sized font of the
// asked weight in the application's family.
void ControlsTest::applicationFontIsTheToolsOwn()
{
#ifndef Q_OS_MACOS
    QCOMPARE(QFontInfo(QApplication::font()).family(), QStringLiteral("Noto Sans CJK SC"));
#endif
    const QFont font = uiFont(12, QFont::DemiBold);
    QCOMPARE(font.pixelSize(), 12);
    QCOMPARE(font.weight(), QFont::DemiBold);
    QCOMPARE(font.family(), QApplication::font().family());
}

// Crosses every flag with every role: 2 busy × 2 disabled × 2 prominent × 3 roles gives 24 rows.
void ControlsTest::inlineButtonForms_data()
{
    QTest::addColumn<bool>("busy");
    QTest::addColumn<bool>("disabled");
    QTest::addColumn<bool>("prominent");
    QTest::addColumn<std::optional<ButtonRole>>("role");
    QTest::addColumn<InlineButton::Look>("look");

    const QList<std::pair<const char *, std::optional<ButtonRole>>> roles{
        {"no role", std::nullopt},
        {"destructive", ButtonRole::destructive},
        {"cancel", ButtonRole::cancel}};
    for (const bool busy : {false, true}) {
        for (const bool disabled : {false, true}) {
            for (const bool prominent : {false, true}) {
                for (const auto &[roleName, role] : roles) {
                    // Prominence wins over role, and only a non-prominent destructive role gives
                    // the destructive look. For example, prominent with destructive expects
                    // prominent, while ordinary with cancel expects plain.
                    const InlineButton::Look look = prominent ? InlineButton::Look::prominent
                                                    : role == ButtonRole::destructive
                                                        ? InlineButton::Look::destructive
                                                        : InlineButton::Look::plain;
                    QTest::addRow("%s %s %s %s", busy ? "busy" : "idle",
                                  disabled ? "disabled" : "enabled",
                                  prominent ? "prominent" : "ordinary", roleName)
                        << busy << disabled << prominent << role << look;
                }
            }
        }
    }
}

void ControlsTest::inlineButtonForms()
{
    QFETCH(bool, busy);
    QFETCH(bool, disabled);
    QFETCH(bool, prominent);
    QFETCH(std::optional<ButtonRole>, role);
    QFETCH(InlineButton::Look, look);

    const QString title = QStringLiteral("检查更新");
    int runs = 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The arguments are title, busy, prominent, role, disabled and action, in the order this test
    // passes them. The action only counts its runs, so the test can see whether and how often a
    // press ran it.
    auto *button = new InlineButton(title, busy, prominent, role, disabled, [&runs] { ++runs; });
    layout->addWidget(button);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // A button takes presses only when it is neither busy nor disabled. The painted dimming and
    // the click counts below both follow this flag.
    const bool active = !busy && !disabled;
    QCOMPARE(button->shownText(), busy ? busyText : title);
    QCOMPARE(button->showsSpinner(), busy);
    QCOMPARE(button->isSpinning(), busy);
    QCOMPARE(button->isEnabled(), active);
    QCOMPARE(button->look(), look);
    // The role is exposed as a string property. With no role, toString of the missing property
    // gives an empty string.
    QCOMPARE(button->property("role").toString(),
             role == ButtonRole::destructive ? QStringLiteral("destructive")
             : role == ButtonRole::cancel    ? QStringLiteral("cancel")
                                             : QString());
    // The accessible name stays the title even while the busy text is on screen. The busy state is
    // reported only in the description.
    QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(button);
    QCOMPARE(accessible->text(QAccessible::Name), title);
    QCOMPARE(accessible->text(QAccessible::Description), busy ? busyText : QString());

    // The painted fill: the look's background, dimmed as a whole while inactive.
    const QPalette palette = button->palette();
    // The palette's window colour is taken as what lies under the button, so a partly transparent
    // fill can be composed against it.
    const QColor under = palette.color(QPalette::Window);
    const QColor background = look == InlineButton::Look::prominent ? brandColor
                              : look == InlineButton::Look::destructive
                                  ? withOpacity(systemRed, 0.08)
                                  : windowBackgroundColor(palette);
    // Samples the button's own rendering four pixels in from the left edge, at half height.
    const QColor painted = button->grab().toImage().pixelColor(4, button->height() / 2);
    // An inactive button is dimmed to 0.55 as a whole. For example, a disabled destructive button
    // expects red at 0.08 × 0.55 = 0.044 over the window colour.
    const QColor expected = composed(under, background, active ? 1.0 : 0.55);
    QVERIFY2(near(painted, expected),
             qPrintable(describe(painted) + QStringLiteral(" != ") + describe(expected)));

    // A press runs the action once, after the click has returned; an inactive one never.
    QTest::mouseClick(button, Qt::LeftButton);
    // Directly after the click the action has not run yet. Only processEvents lets the deferred
    // run happen, so without it an active button would still count 0.
    QCOMPARE(runs, 0);
    QCoreApplication::processEvents();
    QCOMPARE(runs, active ? 1 : 0);
    if (active) {
        // Turning an active button busy makes it inactive, so the second click must leave the
        // count at 1.
        button->setBusy(true);
        QTest::mouseClick(button, Qt::LeftButton);
        QCoreApplication::processEvents();
        QCOMPARE(runs, 1);
    }
}

void ControlsTest::inlineButtonKeys()
{
    int runs = 0;
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // The first button is prominent and the second ordinary. Their actions add 1 and 10, so the
    // total tells which button ran and how often.
    auto *first = new InlineButton(QStringLiteral("安装"), false, true, std::nullopt, false,
                                   [&runs] { ++runs; });
    auto *second = new InlineButton(QStringLiteral("立即更新"), false, false, std::nullopt, false,
                                    [&runs] { runs += 10; });
    layout->addWidget(first);
    layout->addWidget(second);
    window.show();
    window.activateWindow();
    // Waits for an active window, since keyboard focus and Tab navigation need one.
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // A click presses without taking the focus.
    QCOMPARE(first->focusPolicy(), Qt::TabFocus);
    // Focus is given as Tab focus to the first button, so the click that follows must not move it.
    first->setFocus(Qt::TabFocusReason);
    QTest::mouseClick(second, Qt::LeftButton);
    // The first button still holds focus after the second is clicked, which follows from its
    // Tab-only focus policy. The click still ran the second button's action once, giving 10.
    QVERIFY(first->hasFocus());
    QCoreApplication::processEvents();
    QCOMPARE(runs, 10);

    // Tab moves focus from the first button to the second, following the order in which they were
    // added.
    QTest::keyClick(&window, Qt::Key_Tab);
    QVERIFY(second->hasFocus());
    // Space, Return and Enter each press the focused button once: 3 × 10 added to 10 gives 40.
    for (const Qt::Key key : {Qt::Key_Space, Qt::Key_Return, Qt::Key_Enter})
        QTest::keyClick(second, key);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 40);

    // Keyboard focus shows as a ring in the palette's highlight at the edge.
    const QColor ring = second->grab().toImage().pixelColor(second->width() / 2, 1);
    // Accepts any colour within 40 per channel of the highlight, not an exact match.
    QVERIFY2(near(ring, second->palette().color(QPalette::Highlight), 40),
             qPrintable(describe(ring)));
}

void ControlsTest::inlineButtonWidth_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("busy");

    // Covers an empty title, a short one, one longer than the 200-pixel window, and that long one
    // again while busy.
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("short") << QStringLiteral("打开") << false;
    QTest::newRow("long") << QStringLiteral("更新到 1.3.0-beta.20261214+build.77") << false;
    QTest::newRow("long, busy") << QStringLiteral("更新到 1.3.0-beta.20261214+build.77") << true;
}

void ControlsTest::inlineButtonWidth()
{
    QFETCH(QString, title);
    QFETCH(bool, busy);

    QWidget window;
    auto *row = new QHBoxLayout(&window);
    // A prominent, enabled button sits before a stretch, so the row gives it its size hint rather
    // than extra width.
    auto *button = new InlineButton(title, busy, true, std::nullopt, false, [] {});
    row->addWidget(button);
    row->addStretch();
    // The window is narrower than the long title needs, so the long rows also check that the
    // button is not squeezed.
    window.resize(200, 80);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    // At least 96 wide; wider by what the text needs, never cut, also in a narrow row.
    const QFontMetrics metrics(button->font());
    // The content is the shown text's advance, plus 22 more while busy. The expected width adds 20
    // to that and never goes below 96. For example, an empty, idle title gives content 0 and a
    // width of 96.
    const int content = metrics.horizontalAdvance(button->shownText()) + (busy ? 16 + 6 : 0);
    QCOMPARE(button->width(), std::max(96, content + 20));
    // With the minimum hint equal to the size hint, the layout cannot shrink the button below what
    // its text needs.
    QCOMPARE(button->minimumSizeHint(), button->sizeHint());
}

// The spinner must run only while the button is both busy and visible. Hiding stops it, showing
// restarts it, and clearing busy stops it and brings the title back.
void ControlsTest::inlineButtonSpinsOnlyWhileBusyAndVisible()
{
    InlineButton button(QStringLiteral("安装"), true, true, std::nullopt, false, [] {});
    // The button was built busy, but it must not spin before it is shown.
    QVERIFY(!button.isSpinning());
    button.show();
    QVERIFY(QTest::qWaitForWindowExposed(&button));
    QVERIFY(button.isSpinning());
    button.hide();
    QVERIFY(!button.isSpinning());
    button.show();
    QVERIFY(button.isSpinning());
    button.setBusy(false);
    QVERIFY(!button.isSpinning());
    QCOMPARE(button.shownText(), QStringLiteral("安装"));
}

void ControlsTest::operationBannerTone_data()
{
    QTest::addColumn<OperationTone>("tone");
    QTest::addColumn<QString>("symbol");
    QTest::addColumn<QColor>("color");

    // Each tone maps to a symbol and a colour. Error and warning share the triangle symbol and
    // differ only in colour.
    QTest::newRow("error") << OperationTone::error << QStringLiteral("exclamationmark.triangle")
                           << QColor(255, 59, 48);
    QTest::newRow("info") << OperationTone::info << QStringLiteral("info.circle") << brandColor;
    QTest::newRow("success") << OperationTone::success << QStringLiteral("checkmark.circle")
                             << QColor(52, 199, 89);
    QTest::newRow("warning") << OperationTone::warning << QStringLiteral("exclamationmark.triangle")
                             << QColor(255, 149, 0);
}

void ControlsTest::operationBannerTone()
{
    QFETCH(OperationTone, tone);
    QFETCH(QString, symbol);
    QFETCH(QColor, color);

    const QString message = QStringLiteral("正在检查 WPS 数据分析版本...");
    // The same checks run on a freshly built banner and on one retoned later, so both paths must
    // end in the same state. The fill is the tone colour at 0.1 and the outline at 0.24. The
    // message label, found by its accessible name, is drawn in the tone colour.
    auto check = [&](OperationBanner &banner) {
        QCOMPARE(banner.tone(), tone);
        QCOMPARE(banner.symbol(), symbol);
        QVERIFY(Symbols::contains(symbol));
        QCOMPARE(banner.color(), color);
        QCOMPARE(banner.fillColor(), withOpacity(color, 0.1));
        QCOMPARE(banner.outlineColor(), withOpacity(color, 0.24));
        auto *text = findByAccessibleName<QLabel>(&banner, message);
        QVERIFY(text);
        QCOMPARE(text->palette().color(text->foregroundRole()), color);
    };

    OperationBanner built(message, tone);
    check(built);

    // The page keeps its banner and gives it the new tone.
    const OperationTone other =
        tone == OperationTone::info ? OperationTone::error : OperationTone::info;
    OperationBanner kept(message, other);
    kept.setTone(tone);
    check(kept);
}

void ControlsTest::messagesStayPlainText()
{
    // Markup with a link and bold text that every label must show literally rather than render.
    const QString markup = QStringLiteral("<a href=\"https://example.invalid\">v<b>1.3</b></a>");
    OperationBanner banner(markup, OperationTone::error);
    StatusTile tile(QStringLiteral("info.circle"), markup, markup, markup, brandColor);
    PageTitle title(markup, markup);
    // The casts give the initializer list a single element type, QWidget pointer.
    for (QWidget *root : {static_cast<QWidget *>(&banner), static_cast<QWidget *>(&tile),
                          static_cast<QWidget *>(&title)}) {
        const auto labels = root->findChildren<QLabel *>();
        QVERIFY(!labels.isEmpty());
        for (QLabel *label : labels) {
            // Every label of the banner, the tile and the title must be plain text, keep the
            // markup unchanged and open no links.
            QCOMPARE(label->textFormat(), Qt::PlainText);
            QCOMPARE(label->text(), markup);
            QVERIFY(!label->openExternalLinks());
        }
    }
    // The tile's value accessor also returns the markup verbatim.
    QCOMPARE(tile.value(), markup);
}

void ControlsTest::longBannerMessageWraps()
{
    const QString message = QStringLiteral(
        "当前离线，安装或更新需要连接 Halvra 服务。如需应急使用旧缓存，请在「更多」中选择「用本机缓"
        "存修复」。");
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *banner = new OperationBanner(message, OperationTone::error);
    column->addWidget(banner);
    column->addStretch();

    // Records the banner's height at 1200 wide as a baseline, then narrows the page to 300.
    page.resize(1200, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    const int oneLine = banner->height();
    page.resize(300, 400);
    // Retries the check because a resize of a shown window reaches its layout through events.
    QTRY_VERIFY(banner->height() > oneLine);
    auto *text = findByAccessibleName<QLabel>(banner, message);
    QVERIFY(text);
    // The whole text shows, 10 pixels from the top and the bottom.
    QCOMPARE(text->height(), text->heightForWidth(text->width()));
    QCOMPARE(text->y(), 10);
    // geometry().bottom() is the last row inside the label, so one more is subtracted. For
    // example, a banner 80 high with a label at y 10 that is 60 high has bottom 69, and 80 − 69 −
    // 1 = 10.
    QCOMPARE(banner->height() - text->geometry().bottom() - 1, 10);
}

void ControlsTest::symbolsAreTintedAndUnknownOnesDrawNothing_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("drawn");

    // The three known names must draw. Every other row is a near-miss that must draw nothing: an
    // unknown name, an empty one, a path, a different case, an empty segment, or a leading or
    // trailing dot.
    for (const char *name : {"exclamationmark.triangle", "info.circle", "checkmark.circle"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    QTest::newRow("unknown") << QStringLiteral("no.such.symbol") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("a path") << QStringLiteral("../symbols/info.circle") << false;
    QTest::newRow("upper case") << QStringLiteral("Info.Circle") << false;
    QTest::newRow("empty word") << QStringLiteral("info..circle") << false;
    QTest::newRow("leading dot") << QStringLiteral(".info.circle") << false;
    QTest::newRow("trailing dot") << QStringLiteral("info.circle.") << false;
}

void ControlsTest::symbolsAreTintedAndUnknownOnesDrawNothing()
{
    QFETCH(QString, name);
    QFETCH(bool, drawn);

    QCOMPARE(Symbols::contains(name), drawn);
    // A transparent, premultiplied canvas, so that any ink shows in the alpha channel.
    QImage image(48, 48, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Symbols::paint(painter, QRectF(0, 0, 48, 48), name, QFont::DemiBold, systemGreen);
    }
    int inked = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Only fully opaque pixels are counted and colour-checked. Partly covered edge pixels
            // are left out.
            if (pixel.alpha() == 255) {
                ++inked;
                QCOMPARE(pixel.rgb(), systemGreen.rgb());
            }
        }
    }
    // Drawing happens exactly when contains says the name is known. An unknown name leaves no
    // opaque pixel.
    QCOMPARE(inked > 0, drawn);

    // A heavier weight draws a thicker stroke.
    if (drawn) {
        QImage bold(48, 48, QImage::Format_ARGB32_Premultiplied);
        bold.fill(Qt::transparent);
        {
            QPainter painter(&bold);
            Symbols::paint(painter, QRectF(0, 0, 48, 48), name, QFont::Bold, systemGreen);
        }
        // Counts the opaque pixels of the Bold rendering, which must exceed the DemiBold count.
        int boldInked = 0;
        for (int y = 0; y < bold.height(); ++y)
            for (int x = 0; x < bold.width(); ++x)
                boldInked += bold.pixelColor(x, y).alpha() == 255;
        QVERIFY(boldInked > inked);
    }
}

void ControlsTest::filledSymbolsAreDiscsWithTheGlyphCutOut_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("filled");
    for (const char *name : {"arrow.up.circle.fill", "arrow.triangle.2.circlepath.circle.fill",
                             "person.crop.circle.fill"})
        QTest::newRow(name) << QString::fromLatin1(name) << true;
    // The signed-out account symbol, told from the signed-in one by more than its colour.
    QTest::newRow("person.crop.circle") << QStringLiteral("person.crop.circle") << false;
}

void ControlsTest::filledSymbolsAreDiscsWithTheGlyphCutOut()
{
    QFETCH(QString, name);
    QFETCH(bool, filled);

    // A 48-pixel square drawn in the brand colour at normal weight.
    constexpr int side = 48;
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        Symbols::paint(painter, QRectF(0, 0, side, side), name, QFont::Normal, brandColor);
    }
    // Share of the square inked, and clear pixels well inside the disc: the cut glyph.
    qreal ink = 0;
    int cut = 0;
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ink += pixel.alphaF();
            if (pixel.alpha() == 255)
                QCOMPARE(pixel.rgb(), brandColor.rgb());
            // A pixel counts as cut when its centre, offset by half a pixel, lies within 0.3 × 48
            // = 14.4 of the square's centre and its alpha is below 32. For example, pixel (24, 24)
            // is about 0.71 from the centre.
            if (std::hypot(x + 0.5 - side / 2.0, y + 0.5 - side / 2.0) < side * 0.3 &&
                pixel.alpha() < 32)
                ++cut;
        }
    }
    // Turns the summed alpha into a share of the 2304 pixels.
    ink /= side * side;
    // The disc alone would ink about 0.55 of the square.
    if (filled) {
        // A filled symbol must ink between 0.35 and 0.52 of the square, less than a bare disc, and
        // show more than 30 cut pixels. The outline-only symbol must stay below 0.25.
        QVERIFY2(ink > 0.35 && ink < 0.52, qPrintable(QString::number(ink)));
        QVERIFY2(cut > 30, qPrintable(QString::number(cut)));
    } else {
        QVERIFY2(ink < 0.25, qPrintable(QString::number(ink)));
    }
}

void ControlsTest::statusTilesInAGridKeepEqualWidths_data()
{
    QTest::addColumn<QString>("leftValue");
    QTest::addColumn<QString>("rightValue");
    QTest::addColumn<QString>("rightLabel");
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("columnStretch");

    const QString longValue =
        QStringLiteral("v1.3.0-beta.20261214+build.77 → v1.4.0-beta.20270101+build.91 可用");
    const QString longLabel =
        QStringLiteral("WPS 数据分析插件的安装状态、已安装版本与服务端最新版本，以及更新的说明");
    // Equal whether or not the grid stretches its columns.
    for (const bool stretch : {true, false}) {
        // 2 stretch settings × 3 widths × 4 value pairs give 24 rows.
        for (const int width : {701, 881, 1400}) {
            const char *how = stretch ? "stretched" : "plain";
            QTest::addRow("short beside short, %d, %s", width, how)
                << QStringLiteral("已登录") << QStringLiteral("在线") << QStringLiteral("网络")
                << width << stretch;
            QTest::addRow("short beside medium, %d, %s", width, how)
                << QStringLiteral("已登录") << QStringLiteral("v1.2.0 (最新)  ·  本机运行")
                << QStringLiteral("网络") << width << stretch;
            QTest::addRow("short beside long, %d, %s", width, how)
                << QStringLiteral("已登录") << longValue << QStringLiteral("网络") << width
                << stretch;
            QTest::addRow("long beside short, long label, %d, %s", width, how)
                << longValue << QStringLiteral("在线") << longLabel << width << stretch;
        }
    }
}

void ControlsTest::statusTilesInAGridKeepEqualWidths()
{
    QFETCH(QString, leftValue);
    QFETCH(QString, rightValue);
    QFETCH(QString, rightLabel);
    QFETCH(int, width);
    QFETCH(bool, columnStretch);

    QWidget page;
    auto *grid = new QGridLayout(&page);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(12);
    // The grid's column stretch is optional, and the equal-width check below must hold with or
    // without it.
    if (columnStretch) {
        grid->setColumnStretch(0, 1);
        grid->setColumnStretch(1, 1);
    }
    const QString detail = QStringLiteral("点击「更新到 1.4.0」从服务端拉取最新版本并安装，完成后"
                                          "请完全退出并重新打开 WPS 表格");
    auto *left = new StatusTile(QStringLiteral("info.circle"), QStringLiteral("账号"), leftValue,
                                detail, brandColor);
    auto *right = new StatusTile(QStringLiteral("checkmark.circle"), rightLabel, rightValue,
                                 QStringLiteral("可以安装和更新"), systemGreen);
    grid->addWidget(left, 0, 0);
    grid->addWidget(right, 0, 1);
    page.resize(width, 300);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    // Allows a difference of one pixel, because the width left after the 12-pixel spacing can be
    // odd. For example, 701 − 12 = 689 splits into 344 and 345.
    QVERIFY2(std::abs(left->width() - right->width()) <= 1,
             qPrintable(QStringLiteral("%1 against %2").arg(left->width()).arg(right->width())));

    // A value or detail too long for the tile is cut on screen and whole everywhere else.
    for (StatusTile *tile : {left, right}) {
        // For each value and detail label, found by its full text as accessible name, the checks
        // are these. The label keeps the whole text. It counts as cut exactly when the text's
        // advance exceeds its width. It shows one line that ends with an ellipsis only when cut,
        // and that line always fits. The tooltip carries the whole text only when the label is
        // cut.
        for (const QString &text : {tile->value(), tile->detail()}) {
            auto *label = findByAccessibleName<ElidedLabel>(tile, text);
            QVERIFY(label);
            QCOMPARE(label->text(), text);
            const bool tooLong =
                QFontMetrics(label->font()).horizontalAdvance(text) > label->width();
            QCOMPARE(label->isCut(), tooLong);
            QCOMPARE(label->shownLines().size(), 1);
            QCOMPARE(label->shownLines().constFirst().endsWith(QChar(0x2026)), tooLong);
            QVERIFY(
                QFontMetrics(label->font()).horizontalAdvance(label->shownLines().constFirst()) <=
                label->width());
            QCOMPARE(label->toolTip(), tooLong ? text : QString());
        }
    }
    // Below 1000 pixels the long detail must be cut in the left tile.
    if (width < 1000)
        QVERIFY(findByAccessibleName<ElidedLabel>(left, detail)->isCut());
}

void ControlsTest::lineLimitedText_data()
{
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("cut");

    // Ten ideographs fit the 10-character width exactly.
    QTest::newRow("fits") << 2 << QStringLiteral("一二三四五六七八九十")
                          << QStringList{QStringLiteral("一二三四五六七八九十")} << false;
    QTest::newRow("wraps within the limit")
        << 2 << QStringLiteral("一二三四五六七八九十甲乙丙")
        << QStringList{QStringLiteral("一二三四五六七八九十"), QStringLiteral("甲乙丙")} << false;
    // 23 ideographs over two lines: the second line keeps 8 of the remaining 13 and ends with an
    // ellipsis.
    QTest::newRow("cut on the last line")
        << 2 << QStringLiteral("一二三四五六七八九十甲乙丙丁戊己庚辛壬癸子丑寅")
        << QStringList{QStringLiteral("一二三四五六七八九十"), QStringLiteral("甲乙丙丁戊己庚辛…")}
        << true;
    // With a one-line limit, the newline alone forces a cut, even though the first line fits.
    QTest::newRow("a forced break beyond the limit")
        << 1 << QStringLiteral("第一行\n第二行") << QStringList{QStringLiteral("第一行…")} << true;
    // Empty text shows no lines and is not cut, but its height still counts as one line.
    QTest::newRow("empty") << 2 << QString() << QStringList{} << false;
}

void ControlsTest::lineLimitedText()
{
    QFETCH(int, maxLines);
    QFETCH(QString, text);
    QFETCH(QStringList, shown);
    QFETCH(bool, cut);

    // Built with an empty text, so that setText is the path under test.
    LineLimitLabel label(maxLines, QString(), uiFont(12), secondaryLabelColor);
    label.setText(text);
    const QFontMetrics metrics(label.font());
    // The width is exactly ten ideographs. The height is whatever heightForWidth gives for the
    // label's width.
    label.resize(metrics.horizontalAdvance(QStringLiteral("一二三四五六七八九十")),
                 label.heightForWidth(label.width()));
    label.show();
    QVERIFY(QTest::qWaitForWindowExposed(&label));

    QCOMPARE(label.shownLines(), shown);
    QCOMPARE(label.isCut(), cut);
    QCOMPARE(label.text(), text);
    // The accessible name always carries the whole text, cut or not.
    QCOMPARE(label.accessibleName(), text);
    QCOMPARE(label.toolTip(), cut ? text : QString());
    // The height is one line height plus one line spacing per further line, with empty text
    // counted as one line. For example, two shown lines expect height + lineSpacing.
    const int lines = std::max<qsizetype>(1, shown.size());
    QCOMPARE(label.heightForWidth(label.width()),
             metrics.height() + (lines - 1) * metrics.lineSpacing());
}

void ControlsTest::darkPaletteRepaintsWithoutRebuild_data()
{
    QTest::addColumn<bool>("applicationWide");

    // The dark palette is set either on the page alone or on the whole application, and both must
    // repaint.
    QTest::newRow("window palette") << false;
    QTest::newRow("application palette") << true;
}

void ControlsTest::darkPaletteRepaintsWithoutRebuild()
{
    QFETCH(bool, applicationWide);

    // Kept both for comparing colours and for restoring the application palette afterwards.
    const QPalette lightPalette = QApplication::palette();
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    auto *title = new PageTitle(QStringLiteral("概览"), QStringLiteral("本机与服务的状态"));
    auto *tile =
        new StatusTile(QStringLiteral("checkmark.circle"), QStringLiteral("网络"),
                       QStringLiteral("服务可访问"), QStringLiteral("可以安装和更新"), systemGreen);
    auto *row = new ActionRow(
        QStringLiteral("info.circle"), QStringLiteral("服务方案"),
        QStringLiteral("在默认浏览器中打开"),
        new InlineButton(QStringLiteral("打开"), false, false, std::nullopt, false, [] {}));
    column->addWidget(title);
    column->addWidget(tile);
    column->addWidget(row);
    page.resize(500, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // A snapshot of every child widget, to show later that the palette change rebuilt nothing.
    const QList<QWidget *> widgets = page.findChildren<QWidget *>();
    // A point four pixels into the tile at half height, mapped to page coordinates, where the
    // tile's panel colour shows.
    const QPoint tilePoint = tile->mapTo(&page, QPoint(4, tile->height() / 2));
    QCOMPARE(page.grab().toImage().pixelColor(tilePoint), softPanelColor(lightPalette));

    const QPalette dark = darkPalette();
    if (applicationWide)
        QApplication::setPalette(dark);
    else
        page.setPalette(dark);
    // Restores the light application palette when the test returns, including when a failed check
    // returns early, so the later tests see the light palette again.
    auto restore = qScopeGuard([&] { QApplication::setPalette(lightPalette); });

    // The same widgets in the same order, so the page was repainted, not rebuilt.
    QCOMPARE(page.findChildren<QWidget *>(), widgets);
    // Polls, because the palette change may reach the widgets and their paint through events.
    QTRY_COMPARE(page.grab().toImage().pixelColor(tilePoint), softPanelColor(dark));
    auto *heading = findByAccessibleName<TextLabel>(title, QStringLiteral("概览"));
    QVERIFY(heading);
    QCOMPARE(heading->palette().color(heading->foregroundRole()), labelColor(dark));
    auto *value = findByAccessibleName<ElidedLabel>(tile, QStringLiteral("服务可访问"));
    QVERIFY(value);
    const QImage valueImage = value->grab().toImage();
    // The value counts as drawn in the dark palette's text colour if any of its pixels has a
    // lightness above 0.7.
    bool light = false;
    for (int x = 0; x < valueImage.width() && !light; ++x)
        for (int y = 0; y < valueImage.height() && !light; ++y)
            light = valueImage.pixelColor(x, y).lightnessF() > 0.7;
    QVERIFY2(light, "the value is not drawn in the dark palette's text colour");
}

void ControlsTest::pillRecoloursInPlace()
{
    SmallStatusPill pill(QStringLiteral("服务可访问"), systemGreen);
    // The pill's fill is its colour at 0.12.
    QCOMPARE(pill.fillColor(), withOpacity(systemGreen, 0.12));
    pill.setText(QStringLiteral("本机可用"));
    // Text and colour are changed on the same pill. The existing label must then show the new text
    // in the new colour.
    pill.setColor(systemOrange);
    QCOMPARE(pill.fillColor(), withOpacity(systemOrange, 0.12));
    auto *text = findByAccessibleName<QLabel>(&pill, QStringLiteral("本机可用"));
    QVERIFY(text);
    QCOMPARE(text->palette().color(text->foregroundRole()), systemOrange);
}

void ControlsTest::actionRowShowsAWrappedSubtitleWhole()
{
    const QString subtitle = QStringLiteral("在默认浏览器中打开服务方案页面，查看套餐、额度与账单；"
                                            "支付完成后回到管理工具即可。");
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    auto *row = new ActionRow(
        QStringLiteral("info.circle"), QStringLiteral("服务方案"), subtitle,
        new InlineButton(QStringLiteral("打开"), false, true, std::nullopt, false, [] {}));
    column->addWidget(row);
    column->addStretch();
    page.resize(420, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));

    auto *text = findByAccessibleName<QLabel>(row, subtitle);
    QVERIFY(text);
    // At 420 pixels wide the subtitle needs more than two lines.
    QVERIFY(text->heightForWidth(text->width()) > 2 * text->fontMetrics().lineSpacing());
    QCOMPARE(text->height(), text->heightForWidth(text->width()));
    // The subtitle's rectangle in the row's coordinates.
    const QRect textInRow(text->mapTo(row, QPoint(0, 0)), text->size());
    // The whole subtitle must lie at least 13 pixels inside every edge of the row.
    QVERIFY(row->rect().adjusted(13, 13, -13, -13).contains(textInRow));

    auto *button = findByAccessibleName<InlineButton>(row, QStringLiteral("打开"));
    QVERIFY(button);
    // Mapping the point at the button's width gives the x just past its right edge, which must sit
    // 13 pixels from the row's right edge.
    QCOMPARE(button->mapTo(row, QPoint(button->width(), 0)).x(), row->width() - 13);
    const auto boxes = row->findChildren<SymbolView *>();
    // Exactly one symbol view in the row, sized 34 by 34.
    QCOMPARE(boxes.size(), 1);
    QCOMPARE(boxes.constFirst()->size(), QSize(34, 34));
}

// Measures are shared between labels: each change of what they depend on measures anew.
void ControlsTest::textHeightFollowsEveryChange()
{
    const QString shortText = QStringLiteral("插件");
    const QString longText = QString(QStringLiteral("安装入口不消耗额度。")).repeated(12);
    // Two labels with the same text and font, so their measures can be shared.
    TextLabel first(shortText, uiFont(12), labelColor);
    TextLabel second(shortText, uiFont(12), labelColor);
    const int oneLine = first.heightForWidth(200);
    QCOMPARE(second.heightForWidth(200), oneLine);

    // Changing the second label's text must remeasure it alone: the first keeps its one-line
    // height.
    second.setText(longText);
    const int wrapped = second.heightForWidth(200);
    QVERIFY(wrapped > 2 * oneLine);
    // A wider width needs fewer lines, so a lower height.
    QVERIFY(second.heightForWidth(400) < wrapped);
    QVERIFY(second.sizeHint().width() > first.sizeHint().width());
    QCOMPARE(first.heightForWidth(200), oneLine);

    // A larger font must change both heightForWidth and the size hint.
    first.setFont(uiFont(24));
    QVERIFY(first.heightForWidth(200) > oneLine);
    QVERIFY(first.sizeHint().height() > oneLine);
    first.setFont(uiFont(12));
    // After returning to the original font, margins of 10 at top and bottom must add exactly 20 to
    // the one-line height.
    first.setContentsMargins(0, 10, 0, 10);
    QCOMPARE(first.heightForWidth(200), oneLine + 20);
}

void ControlsTest::roundedPanelLooksAsItsPaths_data()
{
    QTest::addColumn<QRectF>("box");
    QTest::addColumn<qreal>("radius");
    QTest::addColumn<QColor>("fill");
    QTest::addColumn<QColor>("outline");
    QTest::addColumn<qreal>("scale");
    QTest::addColumn<qreal>("opacity");
    QTest::addColumn<bool>("smooth");

    // Black at alpha 30, the thin outline used by the card-like rows.
    const QColor line(0, 0, 0, 30);
    const QColor wash = withOpacity(brandColor, 0.08);
    QTest::newRow("card") << QRectF(3, 2, 300, 120) << 14.0 << QColor(Qt::white) << line << 1.0
                          << 1.0 << false;
    QTest::newRow("card at twice the scale")
        << QRectF(3, 2, 300, 120) << 14.0 << QColor(Qt::white) << line << 2.0 << 1.0 << false;
    QTest::newRow("tinted banner")
        << QRectF(0, 0, 240, 60) << 12.0 << wash << withOpacity(brandColor, 0.3) << 1.0 << 1.0
        << false;
    // The only row that paints with opacity and smooth pixmap transforms, as an inactive button
    // does.
    QTest::newRow("inactive button") << QRectF(1, 1, 96, 31) << 8.0 << brandColor << brandColor
                                     << 1.0 << 0.55 << true;
    QTest::newRow("tile without outline")
        << QRectF(0, 0, 56, 56) << 14.0 << wash << QColor(Qt::transparent) << 2.0 << 1.0 << false;
    QTest::newRow("half-pixel radius")
        << QRectF(0, 0, 80, 40) << 6.5 << QColor(Qt::white) << line << 1.0 << 1.0 << false;
    QTest::newRow("capsule") << QRectF(0, 0, 60, 22) << 11.0 << wash << QColor(Qt::transparent)
                             << 1.0 << 1.0 << false;
    QTest::newRow("off the pixel grid")
        << QRectF(0.5, 0.25, 90, 40) << 10.0 << QColor(Qt::white) << line << 1.0 << 1.0 << false;

    // Boxes on whole device pixels at every scale, so that the copied corners may be used; the
    // far pieces must then be read from whole pixels of the image too.
    struct Panel
    {
        // A row label.
        const char *name;
        QRectF box;
        qreal radius;
        QColor fill;
        QColor outline;
    };
    const QList<Panel> panels = {
        {"status tile", QRectF(4, 8, 184, 72), 11, QColor(Qt::white), line},
        {"banner", QRectF(0, 4, 240, 60), 12, wash, withOpacity(brandColor, 0.3)},
        {"button", QRectF(8, 4, 96, 32), 7, brandColor, QColor(Qt::transparent)},
    };
    // Includes fractional scales, where logical pixels do not map onto whole device pixels.
    const QList<qreal> scales = {1, 1.25, 1.5, 2};
    for (const Panel &panel : panels) {
        for (const qreal scale : scales) {
            QTest::addRow("%s at %g", panel.name, scale)
                << panel.box << panel.radius << panel.fill << panel.outline << scale << 1.0
                << false;
        }
    }
}

// However the panel is painted, it looks as its fill with the outline's path laid over it.
void ControlsTest::roundedPanelLooksAsItsPaths()
{
    QFETCH(QRectF, box);
    QFETCH(qreal, radius);
    QFETCH(QColor, fill);
    QFETCH(QColor, outline);
    QFETCH(qreal, scale);
    QFETCH(qreal, opacity);
    QFETCH(bool, smooth);

    // The canvas is the box's truncated right and bottom plus 4 logical pixels. For example, the
    // card (3, 2, 300, 120) gives 307 × 126, which at scale 2 is a 614 × 252 image.
    const QSize size(int(box.right()) + 4, int(box.bottom()) + 4);
    auto canvas = [&] {
        QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        // An opaque grey ground, so that differences in alpha blending show up as colour
        // differences.
        image.fill(QColor(236, 236, 236));
        return image;
    };
    QImage painted = canvas();
    QImage expected = canvas();
    // Twice, so that the second paint may use whatever the first one kept.
    for (int round = 0; round < 2; ++round) {
        // A fresh canvas each round, so only the second paint is compared.
        painted = canvas();
        QPainter painter(&painted);
        painter.setOpacity(opacity);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        paintRoundedPanel(painter, box, radius, fill, outline);
    }
    {
        QPainter painter(&expected);
        painter.setOpacity(opacity);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(fill);
        painter.drawRoundedRect(box, radius, radius);
        // A fully transparent outline is not stroked at all.
        if (outline.alpha() != 0) {
            const qreal inner = std::max<qreal>(radius - 0.5, 0);
            painter.setBrush(Qt::NoBrush);
            painter.setPen(QPen(outline, 1));
            painter.drawRoundedRect(box.adjusted(0.5, 0.5, -0.5, -0.5), inner, inner);
        }
    }
    // Tracks the largest difference in any channel, alpha included, over every device pixel.
    // Because the comparison is strict, it keeps the first pixel that reaches that difference.
    int worst = 0;
    QPoint where;
    for (int y = 0; y < painted.height(); ++y) {
        for (int x = 0; x < painted.width(); ++x) {
            const QRgb a = painted.pixel(x, y);
            const QRgb b = expected.pixel(x, y);
            const int difference = std::max({std::abs(qRed(a) - qRed(b)),
                                             std::abs(qGreen(a) - qGreen(b)),
                                             std::abs(qBlue(a) - qBlue(b)),
                                             std::abs(qAlpha(a) - qAlpha(b))});
            if (difference > worst) {
                worst = difference;
                where = {x, y};
            }
        }
    }
    // Rounding of the colour channels only (an opacity may round them twice).
    QVERIFY2(worst <= 3, qPrintable(QStringLiteral("differs by %1 at %2,%3")
                                        .arg(worst)
                                        .arg(where.x())
                                        .arg(where.y())));
}

HALVRA_TEST_GUI_MAIN(ControlsTest)
#include "tst_controls.moc"
