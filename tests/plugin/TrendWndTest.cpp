/*
 * Drives a real trend window through its public calls and synthetic mouse events, then checks what
 * it plots, paints, remembers and exports. Readings enter through AddReading, the ticked set and
 * the span decide which of them become runs, axes, legend entries and labels, and the tests read
 * these back from the plot and the legend. One QApplication serves the whole program, while each
 * test gets a fresh fixture with its own settings folder, owner and window. The fixture's members
 * must be built in their declared order, because the window reads the settings folder that the
 * first member sets.
 */
#include "plugin/TrendWnd.h"

#include "MnemonicTestHelpers.h"

#include "Shared/Units/TextLocale.h"
#include "plugin/TrendLegend.h"
#include "plugin/TrendPlot.h"

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QMouseEvent>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QToolButton>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {

// Qt keeps a reference to argc and uses argv for as long as the application lives, so they are
// globals, defined ahead of App to be initialised before it.
int argc = 1;
// Qt takes the application name from this when none is set, and the settings test expects it as
// the section name in the file.
char name[] = "TrendWndTest";
char* argv[] = {name, nullptr};
// Created during static initialisation because widgets need an application object before they are
// constructed, and the fixture holds widgets as members.
QApplication* App = new QApplication(argc, argv);

// Quantities 8, 9 and 10 share one value and 17 has its own; the others are NaN, which stands for
// no value. A NaN `ua` therefore breaks the first three curves and leaves 17 whole.
std::array<float, QuantityCount> Reading(float ua, float f) {
    std::array<float, QuantityCount> values{};
    values.fill(std::nanf(""));
    values[8] = values[9] = values[10] = ua;
    values[17] = f;
    return values;
}

// Every quantity a value of its own, so that no two curves of an axis lie on each other.
std::array<float, QuantityCount> AllQuantities(int i) {
    std::array<float, QuantityCount> values{};
    // Neighbouring quantities lie 37 apart and the ripple over `i` is at most 4, so curves cannot
    // cross: quantity 8 at i = 7 is 1000 + 296 + 2 = 1298.
    for (int q = 0; q < QuantityCount; ++q)
        values[q] = 1000.0f + 37.0f * q + static_cast<float>(i % 5);
    // Quantity 17 is overwritten with values from 49.90 to 50.09, close enough together that its
    // axis needs fractional tick labels.
    values[17] = 49.9f + 0.01f * static_cast<float>(i % 20);
    return values;
}

// Binary mode keeps a byte order mark and CR LF as they are on disk, so comparisons are byte for
// byte. A file that cannot be opened gives an empty string.
std::string FileText(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each test's settings in a folder of its own, set before its windows read them.
class TConfigHome {
public:
    // mkdtemp writes the final name over the X characters, so the pattern has to be a writable
    // array and not a string literal.
    TConfigHome() {
        char pattern[] = "/tmp/trend-wnd-XXXXXX";
        Folder = mkdtemp(pattern);
        setenv("XDG_CONFIG_HOME", Folder.c_str(), 1);
    }
    // Removes the folder only; the environment variable keeps naming it until the next fixture
    // sets another.
    ~TConfigHome() { std::filesystem::remove_all(Folder); }
    std::string Folder;
};

// `at` is in the widget's own coordinates. Following Qt's convention, a move names no causing
// button but reports the one held, and a release names its button with none held any more.
// sendEvent delivers synchronously, so a caller can check the result on the next line.
void Send(QWidget* widget, QEvent::Type type, QPoint at, Qt::MouseButton button) {
    const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : button;
    QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                      type == QEvent::MouseMove ? Qt::NoButton : button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

class TrendWndTest : public ::testing::Test {
protected:
    // Runs after the members are constructed, so the window already exists here, but before
    // anything is shown or any reading is added. UTC and the decimal comma make the expected texts
    // independent of the machine's locale and time zone.
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        // Makes the C library take up the TZ value just set.
        tzset();
        FormatSettings().DecimalSeparator = ',';
        Owner.setGeometry(10, 30, 200, 150);
        Owner.show();
    }
    TTrendPlot* Plot() { return Window.Plot(); }
    // The legend's names in their order.
    QStringList Legend() {
        QStringList names;
        for (QToolButton* entry : Window.Legend()->Entries())
            names << entry->text();
        return names;
    }
    void TickAll() {
        for (int quantity = 0; quantity < QuantityCount; ++quantity)
            Window.SetTicked(quantity, true);
    }
    // The x of a moment on the plot.
    int XOf(int64_t timeMs) {
        // Maps time linearly onto the plot area and rounds to a whole pixel. With an area 600
        // pixels wide and a span of 60 s, a moment 20 s after `from` lies 200 pixels right of the
        // left edge. Call it again after each zoom, since the span it uses changes.
        const auto [from, to] = Plot()->AxisSpan();
        const QRect area = Plot()->PlotArea();
        return area.left() +
               static_cast<int>(std::lround(static_cast<double>(timeMs - from) * area.width() /
                                            static_cast<double>(to - from)));
    }
    // Adds up all runs of the curve, so a gap splits the points between runs without adding any to
    // the count.
    size_t PointCount(int quantity) {
        size_t count = 0;
        for (const TTrendSegment& run : Plot()->Runs(quantity))
            count += run.size();
        return count;
    }
    // Declared first so that the settings folder is in place before the window is constructed, and
    // still exists while the window is destroyed.
    TConfigHome Home;
    // Declared before the window, which is given its address, and so outlives it.
    QWidget Owner;
    TTrendWindow Window{&Owner, 1000};
    const int64_t T0 = 1797861909000LL; // 2026-12-21 14:05:09 UTC
};

} // namespace

TEST_F(TrendWndTest, TheTickedQuantitiesArePlottedWithGapsAndOneLegendEntryEach) {
    // Reading 4 has no voltage but a valid frequency, so Ua splits into readings 0 to 3 and 5 to 9
    // while F stays in one piece. The first run ends at 3 * 500 = 1500 ms.
    for (int i = 0; i < 10; ++i)
        Window.AddReading(T0 + 500 * i, Reading(i == 4 ? std::nanf("") : 230.0f + i, 50.0f));
    Window.ShowBesideOwner();
    QApplication::processEvents();
    EXPECT_EQ((std::vector<int>{8, 9, 10, 17}), Window.Ticked());
    EXPECT_EQ((QStringList{"Ua", "Ub", "Uc", "F"}), Legend());
    // Ua breaks at the NaN reading into two runs; F has one.
    const std::vector<TTrendSegment>& ua = Plot()->Runs(8);
    ASSERT_EQ(2u, ua.size());
    ASSERT_EQ(4u, ua[0].size());
    EXPECT_EQ(T0, ua[0][0].TimeMs);
    EXPECT_EQ(230.0f, ua[0][0].Value);
    EXPECT_EQ(T0 + 1500, ua[0][3].TimeMs);
    EXPECT_EQ(1u, Plot()->Runs(17).size());
    // Two value axes: volts and hertz, each named by its unit.
    QStringList units;
    for (const TTrendValueAxis& axis : Plot()->Axes())
        units << QString::fromStdString(axis.Unit);
    EXPECT_EQ((QStringList{"В", "Гц"}), units);

    // Unticking takes the quantity out of the legend as well as off the plot, whereas a click on
    // its legend entry only hides the curve.
    Window.SetTicked(17, false);
    QApplication::processEvents();
    EXPECT_EQ((QStringList{"Ua", "Ub", "Uc"}), Legend());
    EXPECT_TRUE(Plot()->Runs(17).empty());
}

// All 22 ticked in a window no larger than the screen: every legend name and every text of the
// axes whole, one axis a unit.
TEST_F(TrendWndTest, WithAllCurvesEveryNameAndTickLabelIsWhole) {
    for (int i = 0; i < 100; ++i)
        Window.AddReading(T0 + 500 * i, AllQuantities(i));
    TickAll();
    Window.ShowBesideOwner();
    QApplication::processEvents();
    // The frame includes the title bar and borders, so the whole window has to fit the screen, not
    // just its contents.
    const QRect frame = Window.frameGeometry();
    ASSERT_TRUE(Window.screen()->availableGeometry().contains(frame))
        << frame.x() << "," << frame.y() << " " << frame.width() << "x" << frame.height();

    QStringList designations;
    for (const TQuantity& quantity : Quantities)
        designations << quantity.Designation;
    EXPECT_EQ(designations, Legend());
    const QRect window = Window.rect();
    std::vector<QRect> entries;
    for (QToolButton* entry : Window.Legend()->Entries()) {
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(entry);
        ASSERT_NE(nullptr, accessible);
        const QString text = accessible->text(QAccessible::Name);
        EXPECT_TRUE(designations.contains(text)) << text.toStdString();
        EXPECT_TRUE(entry->isVisible()) << text.toStdString();
        // Whole: as wide as its text needs, inside the window, on no other entry.
        EXPECT_GE(entry->width(), entry->sizeHint().width()) << text.toStdString();
        const QRect inWindow(entry->mapTo(&Window, QPoint(0, 0)), entry->size());
        EXPECT_TRUE(window.contains(inWindow)) << text.toStdString();
        // Compares with the entries already passed, which covers each pair once.
        for (const QRect& other : entries)
            EXPECT_FALSE(other.intersects(inWindow)) << text.toStdString();
        entries.push_back(inWindow);
    }

    QStringList units;
    // Marks the side of each axis, so one comparison checks the units, their order and the split
    // into left and right.
    for (const TTrendValueAxis& axis : Plot()->Axes())
        units << QString::fromStdString(axis.Unit) + (axis.Right ? ">" : "<");
    EXPECT_EQ((QStringList{"В<", "Вт<", "вар<", "В·А<", "А>", "Гц>"}), units);
    const QFontMetrics metrics(Plot()->font());
    const std::vector<TTrendPlot::TLabel>& labels = Plot()->Labels();
    QStringList texts;
    for (size_t i = 0; i < labels.size(); ++i) {
        const TTrendPlot::TLabel& label = labels[i];
        texts << label.Text;
        EXPECT_TRUE(Plot()->rect().contains(label.Rect)) << label.Text.toStdString();
        EXPECT_GE(label.Rect.width(), metrics.boundingRect(label.Text).width())
            << label.Text.toStdString();
        EXPECT_GE(label.Rect.height(), metrics.height());
        for (size_t j = 0; j < i; ++j)
            EXPECT_FALSE(labels[j].Rect.intersects(label.Rect))
                << label.Text.toStdString() << " on " << labels[j].Text.toStdString();
    }
    // Each axis's ticks and its unit painted, and the times below.
    for (const TTrendValueAxis& axis : Plot()->Axes()) {
        // A whole-string count: the unit must be painted exactly once, neither missing nor
        // repeated.
        EXPECT_EQ(1, texts.count(QString::fromStdString(axis.Unit)));
        for (const std::string& label : axis.Labels)
            EXPECT_TRUE(texts.contains(QString::fromStdString(label))) << label;
    }
    // The 100 readings end at 14:05:58.5. The pattern picks the time labels out from the value
    // ticks and units held in the same list.
    EXPECT_GE(texts.filter(QRegularExpression("^14:0[56]:[0-5][0-9]$")).size(), 2)
        << texts.join(" ").toStdString();
    // The frequency's ticks with the decimal comma.
    for (const std::string& label : Plot()->Axes().back().Labels)
        EXPECT_NE(std::string::npos, label.find(',')) << label;

    // And each curve painted in its own colour.
    const QImage image = Plot()->grab().toImage();
    // Masking off the alpha byte leaves plain RGB to compare with the curve colours. The match is
    // exact, so a blended edge pixel does not count and each curve needs at least one pixel of its
    // pure colour.
    std::set<QRgb> painted;
    const QRect area = Plot()->PlotArea();
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence `<=`.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            painted.insert(image.pixel(x, y) & 0xFFFFFF);
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        EXPECT_TRUE(painted.count(TrendQuantityColour(quantity))) << quantity;
}

TEST_F(TrendWndTest, ClickingALegendEntryHidesOrShowsItsCurve) {
    for (int i = 0; i < 10; ++i)
        Window.AddReading(T0 + 500 * i, Reading(230.0f + i, 50.0f));
    Window.ShowBesideOwner();
    QToolButton* ua = Window.Legend()->Entry(8);
    ASSERT_NE(nullptr, ua);
    EXPECT_TRUE(ua->isChecked());
    // The entry's checked state, the window's shown flag and the plot's runs must change together,
    // and the neighbouring curve must stay.
    ua->click();
    EXPECT_FALSE(Window.CurveShown(8));
    EXPECT_FALSE(ua->isChecked());
    EXPECT_TRUE(Plot()->Runs(8).empty());
    EXPECT_FALSE(Plot()->Runs(9).empty());
    // Still ticked, and still in the legend to be shown again.
    EXPECT_EQ((std::vector<int>{8, 9, 10, 17}), Window.Ticked());
    EXPECT_EQ((QStringList{"Ua", "Ub", "Uc", "F"}), Legend());
    // Hiding the only curve of a unit takes its axis away.
    Window.Legend()->Entry(17)->click();
    // Curves 8 and 17 are both hidden now; the volt axis stays because 9 and 10 still use it.
    ASSERT_EQ(1u, Plot()->Axes().size());
    EXPECT_EQ("В", Plot()->Axes()[0].Unit);
    Window.Legend()->Entry(8)->click();
    EXPECT_TRUE(Window.CurveShown(8));
    // All ten readings come back, so hiding a curve does not discard its data.
    EXPECT_EQ(10u, PointCount(8));
}

TEST_F(TrendWndTest, ZoomingOutShowsEveryReadingOfTheSpan) {
    for (int i = 0; i < 120; ++i)
        Window.AddReading(T0 + 500 * i, Reading(230.0f + static_cast<float>(i % 7), 50.0f));
    Window.ShowBesideOwner();
    QApplication::processEvents();
    // The 120 readings cover 59.5 s, so they all fit the one-minute span at once.
    const int64_t last = T0 + 500 * 119;
    ASSERT_GE(Plot()->PlotArea().width(), 240); // a column for each reading and more
    EXPECT_EQ(120u, PointCount(8));

    // A drag from 20 s to 30 s into the minute.
    Send(Plot(), QEvent::MouseButtonPress, {XOf(T0 + 20000), 100}, Qt::LeftButton);
    Send(Plot(), QEvent::MouseMove, {XOf(T0 + 25000), 100}, Qt::LeftButton);
    Send(Plot(), QEvent::MouseMove, {XOf(T0 + 30000), 100}, Qt::LeftButton);
    Send(Plot(), QEvent::MouseButtonRelease, {XOf(T0 + 30000), 100}, Qt::LeftButton);
    ASSERT_TRUE(Window.Zoomed());
    const auto [from, to] = Window.Span();
    // XOf rounds to a pixel. At the minimum width of 240 a pixel is 60000 / 240 = 250 ms, so the
    // tolerance is two pixels there.
    EXPECT_NEAR(static_cast<double>(T0 + 20000), static_cast<double>(from), 500);
    EXPECT_NEAR(static_cast<double>(T0 + 30000), static_cast<double>(to), 500);
    // Ten seconds with a reading every 500 ms hold 21 readings, both ends included; the bounds
    // leave room for the ends of the drag falling slightly inside or outside.
    EXPECT_GE(PointCount(8), 19u);
    EXPECT_LE(PointCount(8), 22u);
    QPushButton* reset = nullptr;
    // Matches the shown text because the raw text may carry a mnemonic mark, as "&Продолжить"
    // does.
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (ShownText(button->text()) == "Сбросить масштаб")
            reset = button;
    ASSERT_NE(nullptr, reset);
    EXPECT_TRUE(reset->isEnabled());

    // A right click goes back out, to every reading of the minute.
    Send(Plot(), QEvent::MouseButtonPress, {XOf(T0 + 25000), 100}, Qt::RightButton);
    // Leaving a zoom restores the state from before it: a running window goes on running, and one
    // that was paused stays paused, as checked at the end.
    EXPECT_FALSE(Window.Zoomed());
    EXPECT_FALSE(Window.Paused());
    EXPECT_EQ(120u, PointCount(8));
    EXPECT_EQ(T0, Plot()->Runs(8).front().front().TimeMs);
    EXPECT_EQ(last, Plot()->Runs(8).back().back().TimeMs);

    // Two zooms deep, "Сбросить масштаб" comes back all the way.
    Window.ZoomIn(T0 + 10000, T0 + 40000);
    Window.ZoomIn(T0 + 15000, T0 + 16000);
    // The ends of a span are inclusive: the readings at 15.0, 15.5 and 16.0 s remain.
    EXPECT_EQ(3u, PointCount(8));
    reset->click();
    EXPECT_FALSE(Window.Zoomed());
    EXPECT_FALSE(reset->isEnabled());
    EXPECT_EQ(120u, PointCount(8));
    // Zoomed while paused, it comes back paused.
    Window.SetPaused(true);
    Window.ZoomIn(T0 + 10000, T0 + 40000);
    Window.ZoomOut();
    EXPECT_TRUE(Window.Paused());
    EXPECT_EQ(120u, PointCount(8));
}

TEST_F(TrendWndTest, TheCursorReadoutShowsTheTimeAndEachCurvesValue) {
    for (int i = 0; i < 120; ++i)
        Window.AddReading(T0 + 500 * i, Reading(230.25f + static_cast<float>(i), 49.98f));
    // Ub and Uc carry the same values as Ua; without them the expected readout is just one voltage
    // and the frequency.
    Window.SetTicked(9, false);
    Window.SetTicked(10, false);
    Window.ShowBesideOwner();
    QApplication::processEvents();
    Send(Plot(), QEvent::MouseMove, {XOf(T0 + 10000), Plot()->PlotArea().center().y()},
         Qt::NoButton);
    // Ten seconds in is reading 20, so Ua is 230.25 + 20 = 250.25. The time is that reading's own
    // to the millisecond, although the cursor stands on a rounded pixel.
    EXPECT_EQ("14:05:19,000\nUa = 250,25 В\nF = 49,98 Гц", Plot()->ReadoutText().toStdString());
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(Plot());
    EXPECT_EQ(Plot()->ReadoutText(), accessible->text(QAccessible::Description));
    // A hidden curve leaves the readout; off the plot there is none.
    Window.Legend()->Entry(17)->click();
    Send(Plot(), QEvent::MouseMove, {XOf(T0 + 10500), Plot()->PlotArea().center().y()},
         Qt::NoButton);
    // One step of 500 ms further is reading 21, and its value is 1 V higher.
    EXPECT_EQ("14:05:19,500\nUa = 251,25 В", Plot()->ReadoutText().toStdString());
    // This point lies in the margin outside the plot area, so the readout must be emptied and not
    // keep the last reading.
    Send(Plot(), QEvent::MouseMove, {1, 1}, Qt::NoButton);
    EXPECT_EQ("", Plot()->ReadoutText().toStdString());
}

TEST_F(TrendWndTest, TheTickedQuantitiesTheIntervalAndThePlaceAreRemembered) {
    const std::string file = Home.Folder + "/tavr/trend.ini";
    Window.SetTicked(8, false);
    Window.SetTicked(9, false);
    Window.SetTicked(10, false);
    Window.SetTicked(17, false);
    Window.SetTicked(0, true);
    Window.SetTicked(14, true);
    // Index 2 is the 30-minute entry, which the file records as Interval=30.
    Window.findChild<QComboBox*>()->setCurrentIndex(2);
    // A window never opened writes nothing.
    Window.SaveSettings();
    EXPECT_FALSE(std::filesystem::exists(file));
    Window.ShowBesideOwner();
    Window.move(40, 30);
    Window.resize(700, 480);
    // Hiding a window that has been opened writes its settings, with no explicit save needed.
    Window.hide();
    EXPECT_EQ("[TrendWndTest]\nTicked=0,14\nInterval=30\nLeft=40\nTop=30\nWidth=700\nHeight=480\n",
              FileText(file));

    // The ticks and the interval are taken up on construction; position and size are checked only
    // after the window is shown.
    TTrendWindow again(&Owner, 10);
    EXPECT_EQ((std::vector<int>{0, 14}), again.Ticked());
    EXPECT_EQ("30 мин", again.findChild<QComboBox*>()->currentText().toStdString());
    again.ShowBesideOwner();
    EXPECT_EQ(QPoint(40, 30), again.pos());
    EXPECT_EQ(QSize(700, 480), again.size());
    // A program of another name keeps its own: this one starts at the defaults.
    QCoreApplication::setApplicationName("metrology");
    TTrendWindow other(&Owner, 10);
    // The name is put back at once, so that the windows still alive go on under the name they were
    // created with.
    QCoreApplication::setApplicationName("TrendWndTest");
    EXPECT_EQ((std::vector<int>{8, 9, 10, 17}), other.Ticked());
}

TEST_F(TrendWndTest, TheWindowOpensBesideItsOwnerWithinTheScreen) {
    const QRect screen = Owner.screen()->availableGeometry();
    Window.resize(400, 300);
    Window.ShowBesideOwner();
    QApplication::processEvents();
    EXPECT_GE(Window.x(), Owner.frameGeometry().right());
    EXPECT_TRUE(screen.contains(Window.frameGeometry()));
    // Hiding saves this window's place, so the settings are deleted after it and not before;
    // otherwise the next window would open at the remembered place instead of beside the owner.
    Window.hide();
    // An owner at the screen's right end has the plot on its left.
    std::filesystem::remove_all(Home.Folder + "/tavr");
    // The owner is 200 pixels wide, so this leaves no room to its right.
    Owner.move(screen.right() - 200, 30);
    TTrendWindow left(&Owner, 10);
    left.resize(400, 300);
    left.ShowBesideOwner();
    QApplication::processEvents();
    EXPECT_LE(left.frameGeometry().right(), Owner.frameGeometry().left());
    EXPECT_TRUE(screen.contains(left.frameGeometry()));
}

TEST_F(TrendWndTest, PauseFreezesTheSpanAndTheCsvHoldsTheReadingsShown) {
    Window.AddReading(T0, Reading(230.5f, 50.0f));
    Window.AddReading(T0 + 1000, Reading(std::nanf(""), 49.98f));
    Window.SetPaused(true);
    QStringList buttons;
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        buttons << ShownText(button->text());
    EXPECT_TRUE(buttons.contains("Продолжить")) << buttons.join(",").toStdString();
    // Arrives during the pause and two minutes later: it must not move the span, yet it is kept
    // and becomes the newest reading once the pause ends.
    Window.AddReading(T0 + 120000, Reading(231.0f, 50.0f));
    // The span stays the one minute up to the reading before the pause.
    EXPECT_EQ((std::pair<int64_t, int64_t>{T0 + 1000 - 60000, T0 + 1000}), Window.Span());
    Window.SetTicked(9, false);
    Window.SetTicked(10, false);
    const std::string file = ::testing::TempDir() + "trend.csv";
    Window.SaveCsv(QString::fromStdString(file));
    // A NaN leaves its field empty and the row stays. Fields are separated by semicolons because
    // the numbers use a decimal comma, and whole values have no trailing zeros. The reading taken
    // during the pause lies outside the span and is absent.
    EXPECT_EQ("\xEF\xBB\xBFВремя;Ua, В;F, Гц\r\n"
              "2026-12-21T14:05:09.000;230,5;50\r\n"
              "2026-12-21T14:05:10.000;;49,98\r\n",
              FileText(file));
    std::remove(file.c_str());
    // Going on follows the newest readings again, over the window chosen.
    Window.SetPaused(false);
    Window.findChild<QComboBox*>()->setCurrentIndex(1);
    // Index 1 is five minutes, or 300000 ms, counted back from the reading that came during the
    // pause.
    EXPECT_EQ((std::pair<int64_t, int64_t>{T0 + 120000 - 300000, T0 + 120000}), Window.Span());
}

TEST_F(TrendWndTest, EveryControlHasAnAccessibleName) {
    Window.ShowBesideOwner();
    for (QWidget* widget : Window.findChildren<QWidget*>()) {
        // The search descends through all nested widgets, and the cast to QAbstractButton covers
        // push buttons and the legend's tool buttons too. Labels and plain containers are passed
        // over.
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QAbstractButton*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<TTrendPlot*>(widget)) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
    }
}

// The buttons and the interval have keys of their own, "Продолжить" the one of "Пауза"; the
// quantities' boxes and the legend's entries, named by designations of a few letters, are
// reached with Tab and the mouse. A screen reader names a button by the text it shows.
TEST_F(TrendWndTest, ButtonsAndTheIntervalHaveMnemonicsOfTheirOwn) {
    Window.ShowBesideOwner();
    // Mnemonics act through the active window, so the key press has to wait until the window is
    // exposed and active.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&Window));
    Window.activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == &Window; }));
    // Two groups handed to the check separately: the container of the quantity boxes and the
    // legend.
    const std::vector<const QWidget*> apart{Window.findChild<QCheckBox*>()->parentWidget(),
                                            Window.findChild<TTrendLegend*>()};
    EXPECT_EQ(QStringList(), MnemonicProblems(Window, apart));
    QPushButton* pause = nullptr;
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        if (button->accessibleName() == "Пауза")
            pause = button;
    ASSERT_NE(nullptr, pause);
    auto* interval = Window.findChild<QComboBox*>();
    // The key is sent while another control has the focus, so the button can only react through
    // its mnemonic.
    interval->setFocus();
    PressMnemonic(interval, QChar(u'п'));
    // The accessible name follows the new caption without the mnemonic mark, which only the
    // button's text carries.
    EXPECT_TRUE(QTest::qWaitFor([&] { return pause->accessibleName() == "Продолжить"; }, 5000));
    EXPECT_EQ("&Продолжить", pause->text());
    // Checked again because the caption has changed, and the new one must not clash with the other
    // keys either.
    EXPECT_EQ(QStringList(), MnemonicProblems(Window, apart));
}

TEST_F(TrendWndTest, AFileThatCannotBeWrittenSaysSo) {
    try {
        Window.SaveCsv("/nonexistent-folder/trend.csv");
        // Reached only if SaveCsv returns normally; a missing folder has to end in an exception.
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        // The message joins the window's own Russian text with the path and the system's reason
        // for the failure.
        EXPECT_STREQ("Не удается создать файл \"/nonexistent-folder/trend.csv\". No such file or "
                     "directory",
                     e.what());
    }
}
