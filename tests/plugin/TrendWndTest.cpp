#include "plugin/TrendWnd.h"

#include "Shared/Units/TextLocale.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QPushButton>
#include <QtCharts/QChartView>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {

int argc = 1;
char name[] = "TrendWndTest";
char* argv[] = {name, nullptr};
QApplication* App = new QApplication(argc, argv);

std::array<float, QuantityCount> Reading(float ua, float f) {
    std::array<float, QuantityCount> values{};
    values.fill(std::nanf(""));
    values[8] = values[9] = values[10] = ua;
    values[17] = f;
    return values;
}

class TrendWndTest : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("TZ", "UTC", 1);
        tzset();
        FormatSettings().DecimalSeparator = ',';
        Owner.resize(300, 200);
        Owner.show();
    }
    QChart* Chart() { return Window.findChild<QChartView*>()->chart(); }
    // The legend entries shown: one a quantity, whatever its gaps.
    QStringList Legend() {
        QStringList names;
        for (QLegendMarker* marker : Chart()->legend()->markers())
            if (marker->isVisible())
                names << marker->label();
        return names;
    }
    QWidget Owner;
    TTrendWindow Window{&Owner, 1000};
    const int64_t T0 = 1797861909000LL; // 2026-12-21 14:05:09 UTC
};

} // namespace

TEST_F(TrendWndTest, TheTickedQuantitiesArePlottedWithGapsAndOneLegendEntryEach) {
    for (int i = 0; i < 10; ++i)
        Window.AddReading(T0 + 500 * i, Reading(i == 4 ? std::nanf("") : 230.0f + i, 50.0f));
    Window.resize(400, 300);
    Window.ShowBesideOwner();
    QApplication::processEvents();
    EXPECT_EQ((std::vector<int>{8, 9, 10, 17}), Window.Ticked());
    EXPECT_EQ((QStringList{"Ua", "Ub", "Uc", "F"}), Legend());
    // Ua, Ub and Uc each break at the NaN reading into two runs; F has one.
    QList<QLineSeries*> shown;
    for (QAbstractSeries* series : Chart()->series())
        if (series->isVisible() && !series->name().isEmpty())
            shown << static_cast<QLineSeries*>(series);
    ASSERT_EQ(7, shown.size());
    QLineSeries* first = nullptr;
    for (QLineSeries* line : shown)
        if (line->name() == "Ua" && line->count() && line->at(0).x() == static_cast<double>(T0))
            first = line;
    ASSERT_NE(nullptr, first);
    ASSERT_EQ(4, first->count());
    EXPECT_EQ(230.0, first->at(0).y());
    EXPECT_EQ(static_cast<double>(T0 + 1500), first->at(3).x());
    // Two value axes: volts and hertz, each named by its unit.
    QStringList units;
    for (QAbstractAxis* axis : Chart()->axes(Qt::Vertical))
        if (axis->isVisible())
            units << axis->titleText();
    units.sort();
    EXPECT_EQ((QStringList{"В", "Гц"}), units);

    Window.findChildren<QCheckBox*>().at(17)->setChecked(false);
    QApplication::processEvents();
    EXPECT_EQ((QStringList{"Ua", "Ub", "Uc"}), Legend());
    // The window opens beside its owner, not over it.
    EXPECT_GE(Window.x(), Owner.frameGeometry().right());
}

// All 22 ticked: each has its legend entry and its own colour, the one it has when ticked
// alone.
TEST_F(TrendWndTest, EveryCurveHasItsOwnColourWhateverElseIsTicked) {
    for (int i = 0; i < 10; ++i)
        Window.AddReading(T0 + 500 * i, Reading(230.0f + i, 50.0f));
    Window.resize(900, 600);
    Window.ShowBesideOwner();
    auto colours = [&] {
        std::map<QString, QColor> found;
        for (QAbstractSeries* series : Chart()->series())
            if (series->isVisible() && !series->name().isEmpty())
                found[series->name()] = static_cast<QLineSeries*>(series)->color();
        return found;
    };
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        Window.SetTicked(quantity, true);
    Window.Redraw();
    QApplication::processEvents();
    QStringList names;
    for (const TQuantity& q : Quantities)
        names << q.Designation;
    QStringList legend = Legend();
    legend.sort();
    names.sort();
    EXPECT_EQ(names, legend);
    std::map<QString, QColor> all = colours();
    ASSERT_EQ(size_t(QuantityCount), all.size());
    std::set<QRgb> distinct;
    for (const auto& [name, colour] : all)
        distinct.insert(colour.rgb());
    EXPECT_EQ(size_t(QuantityCount), distinct.size());
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        Window.SetTicked(quantity, quantity == 14);
    Window.Redraw();
    std::map<QString, QColor> alone = colours();
    ASSERT_EQ(1u, alone.size());
    EXPECT_EQ(all["Ia"], alone["Ia"]);
    EXPECT_EQ(QColor::fromRgb(TrendQuantityColour(14)), alone["Ia"]);
}

TEST_F(TrendWndTest, PauseFreezesTheSpanAndTheCsvHoldsTheReadingsShown) {
    Window.AddReading(T0, Reading(230.5f, 50.0f));
    Window.AddReading(T0 + 1000, Reading(std::nanf(""), 49.98f));
    Window.SetPaused(true);
    QStringList buttons;
    for (QPushButton* button : Window.findChildren<QPushButton*>())
        buttons << button->text();
    EXPECT_TRUE(buttons.contains("Продолжить")) << buttons.join(",").toStdString();
    Window.AddReading(T0 + 120000, Reading(231.0f, 50.0f));
    // The span stays the one minute up to the reading before the pause.
    EXPECT_EQ((std::pair<int64_t, int64_t>{T0 + 1000 - 60000, T0 + 1000}), Window.Span());
    Window.SetTicked(9, false);
    Window.SetTicked(10, false);
    const std::string file = ::testing::TempDir() + "trend.csv";
    Window.SaveCsv(QString::fromStdString(file));
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    EXPECT_EQ("\xEF\xBB\xBFВремя;Ua, В;F, Гц\r\n"
              "2026-12-21T14:05:09.000;230,5;50\r\n"
              "2026-12-21T14:05:10.000;;49,98\r\n",
              text.str());
    std::remove(file.c_str());
    // Going on follows the newest readings again, over the window chosen.
    Window.SetPaused(false);
    Window.findChild<QComboBox*>()->setCurrentIndex(1);
    EXPECT_EQ((std::pair<int64_t, int64_t>{T0 + 120000 - 300000, T0 + 120000}), Window.Span());
}

TEST_F(TrendWndTest, EveryControlHasAnAccessibleName) {
    for (QWidget* widget : Window.findChildren<QWidget*>()) {
        if (qobject_cast<QCheckBox*>(widget) || qobject_cast<QPushButton*>(widget) ||
            qobject_cast<QComboBox*>(widget) || qobject_cast<QChartView*>(widget)) {
            EXPECT_FALSE(widget->accessibleName().isEmpty()) << widget->metaObject()->className();
        }
    }
}

TEST_F(TrendWndTest, AFileThatCannotBeWrittenSaysSo) {
    try {
        Window.SaveCsv("/nonexistent-folder/trend.csv");
        ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
        EXPECT_STREQ("Не удается создать файл \"/nonexistent-folder/trend.csv\". No such file or "
                     "directory",
                     e.what());
    }
}
