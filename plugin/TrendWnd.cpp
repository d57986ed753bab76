#include "plugin/TrendWnd.h"

#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/TAVRShared.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QtCharts/QChart>
#include <QtCharts/QChartView>
#include <QtCharts/QDateTimeAxis>
#include <QtCharts/QLegendMarker>
#include <QtCharts/QLineSeries>
#include <QtCharts/QValueAxis>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <map>

namespace {

// The text "<what> "<file>". <the system's reason>", as the other files of the system say it;
// a stream that failed without telling why counts as an input/output error.
[[noreturn]] void RaiseFileError(const char* what, const std::string& fileName) {
    const int code = errno ? errno : EIO;
    throw Exception(Format("%s \"%s\". %s", what, fileName.c_str(), std::strerror(code)));
}

int64_t NowMs() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QString Designation(int quantity) {
    return QString::fromUtf8(Quantities[quantity].Designation);
}

QString AxisTitle(int quantity) {
    return QString::fromUtf8(TrendQuantityUnit(quantity));
}

// The quantities ticked when the window opens.
bool TickedAtStart(int quantity) {
    return quantity == 8 || quantity == 9 || quantity == 10 || quantity == 17;
}

} // namespace

// The chart view: one line series per run of each ticked quantity, a time axis and one value
// axis per unit; a drag along the time axis zooms into that span.
class TTrendChart : public QChartView {
public:
    explicit TTrendChart(std::function<void(int64_t, int64_t)> zoomed)
        : QChartView(new QChart), FZoomed(std::move(zoomed)) {
        setRubberBand(QChartView::HorizontalRubberBand);
        FTimeAxis = new QDateTimeAxis;
        FTimeAxis->setFormat("HH:mm:ss");
        FTimeAxis->setTitleText("Время");
        chart()->addAxis(FTimeAxis, Qt::AlignBottom);
        chart()->legend()->setAlignment(Qt::AlignTop);
        chart()->setDropShadowEnabled(false);
        // The user's decimal separator on the value axes, and no group separator.
        QLocale numbers;
        numbers.setNumberOptions(QLocale::OmitGroupSeparator);
        chart()->setLocale(numbers);
        chart()->setLocalizeNumbers(true);
        setMinimumSize(480, 300);
        // A time axis that is shown before any line is attached to it is never drawn: an empty
        // line on a hidden axis holds it until the first quantity is plotted.
        auto* anchor = new QLineSeries;
        auto* anchorAxis = new QValueAxis;
        chart()->addSeries(anchor);
        chart()->addAxis(anchorAxis, Qt::AlignLeft);
        anchor->attachAxis(FTimeAxis);
        anchor->attachAxis(anchorAxis);
        anchorAxis->setVisible(false);
        for (QLegendMarker* marker : chart()->legend()->markers(anchor))
            marker->setVisible(false);
    }

    // `follow`: the span ends at the newest reading, so the time axis runs ahead of it by a
    // tenth of the span and moves only when the readings reach its end, as a chart recorder's
    // paper does; each move lays out every line again. Otherwise the axis is the span itself.
    void Show(const TTrendSeries& series, const std::vector<int>& ticked, int64_t fromMs,
              int64_t toMs, bool follow) {
        // The lowest and highest reading of every eight pixels: the line looks the same, and the
        // chart strokes a few hundred points a quantity however long the window.
        const int buckets = std::max(width() / 8, 50);
        std::map<QString, std::pair<double, double>> ranges;
        std::array<bool, QuantityCount> shown{};
        for (int quantity : ticked) {
            shown[quantity] = true;
            const std::vector<TTrendSegment> runs = series.Points(quantity, fromMs, toMs, buckets);
            std::vector<QLineSeries*>& lines = Lines(quantity, runs.size());
            for (size_t i = 0; i < lines.size(); ++i) {
                QList<QPointF> points;
                if (i < runs.size()) {
                    points.reserve(static_cast<qsizetype>(runs[i].size()));
                    for (const TTrendPoint& point : runs[i]) {
                        points.append(QPointF(static_cast<double>(point.TimeMs), point.Value));
                        auto& range =
                            ranges.try_emplace(AxisTitle(quantity), point.Value, point.Value)
                                .first->second;
                        range.first = std::min<double>(range.first, point.Value);
                        range.second = std::max<double>(range.second, point.Value);
                    }
                }
                lines[i]->replace(points);
                const bool visible = i < std::max<size_t>(runs.size(), 1);
                if (lines[i]->isVisible() != visible)
                    lines[i]->setVisible(visible);
            }
        }
        for (int quantity = 0; quantity < QuantityCount; ++quantity)
            if (!shown[quantity])
                for (QLineSeries* line : FLines[quantity])
                    if (line->isVisible())
                        line->setVisible(false);
        ShowLegend(shown);
        std::vector<QString> units;
        for (int quantity : ticked)
            if (std::find(units.begin(), units.end(), AxisTitle(quantity)) == units.end())
                units.push_back(AxisTitle(quantity));
        for (auto& [unit, axis] : FAxes) {
            axis->setVisible(std::find(units.begin(), units.end(), unit) != units.end());
            auto range = ranges.find(unit);
            if (range != ranges.end())
                SetNiceRange(*axis, range->second.first, range->second.second);
        }
        // Last: an axis given its range before its first line is attached stays blank.
        SetTimeRange(fromMs, toMs, follow);
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QChartView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            FZoomed(FTimeAxis->min().toMSecsSinceEpoch(), FTimeAxis->max().toMSecsSinceEpoch());
    }

private:
    // A legend entry for each quantity shown, however many runs its gaps make; redone only when
    // the quantities shown or their runs change.
    void ShowLegend(const std::array<bool, QuantityCount>& shown) {
        size_t lines = 0;
        for (const auto& runs : FLines)
            lines += runs.size();
        if (shown == FLegendShown && lines == FLegendLines)
            return;
        for (int quantity = 0; quantity < QuantityCount; ++quantity)
            for (size_t i = 0; i < FLines[quantity].size(); ++i)
                for (QLegendMarker* marker : chart()->legend()->markers(FLines[quantity][i]))
                    marker->setVisible(shown[quantity] && i == 0);
        FLegendShown = shown;
        FLegendLines = lines;
    }

    void SetTimeRange(int64_t fromMs, int64_t toMs, bool follow) {
        const int64_t span = std::max<int64_t>(toMs - fromMs, 1);
        int64_t axisFrom = fromMs, axisTo = toMs;
        if (follow) {
            const int64_t length = span + span / 10;
            if (FAxisTo - FAxisFrom == length && toMs <= FAxisTo && toMs > FAxisTo - span / 10)
                return;
            axisTo = toMs + span / 10;
            axisFrom = axisTo - length;
        }
        if (axisFrom == FAxisFrom && axisTo == FAxisTo)
            return;
        FAxisFrom = axisFrom;
        FAxisTo = axisTo;
        FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(axisFrom),
                            QDateTime::fromMSecsSinceEpoch(axisTo));
    }

    // An axis change makes the chart lay out every series on it again, so the range moves in
    // round steps and only when the values leave it.
    static void SetNiceRange(QValueAxis& axis, double low, double high) {
        const double span = std::max(high - low, std::max(std::fabs(high), 1.0) * 1e-4);
        const double raw = span / 4;
        const double magnitude = std::pow(10.0, std::floor(std::log10(raw)));
        const double step = raw <= magnitude       ? magnitude
                            : raw <= 2 * magnitude ? 2 * magnitude
                            : raw <= 5 * magnitude ? 5 * magnitude
                                                   : 10 * magnitude;
        const double from = std::floor(low / step) * step, to = std::ceil(high / step) * step;
        if (axis.min() <= low && axis.max() >= high && axis.max() - axis.min() <= 2 * (to - from))
            return;
        const double top = to == from ? from + step : to;
        axis.setRange(from, top);
        axis.setTickCount(std::min(11, static_cast<int>(std::lround((top - from) / step)) + 1));
    }

    // The quantity's line series, at least `count` of them (one a run), sharing one colour.
    std::vector<QLineSeries*>& Lines(int quantity, size_t count) {
        std::vector<QLineSeries*>& lines = FLines[quantity];
        while (lines.size() < std::max<size_t>(count, 1)) {
            auto* line = new QLineSeries;
            line->setName(Designation(quantity));
            chart()->addSeries(line);
            line->attachAxis(FTimeAxis);
            line->attachAxis(Axis(AxisTitle(quantity)));
            line->setColor(QColor::fromRgb(TrendQuantityColour(quantity)));
            lines.push_back(line);
        }
        return lines;
    }

    QValueAxis* Axis(const QString& unit) {
        auto found = FAxes.find(unit);
        if (found != FAxes.end())
            return found->second;
        auto* axis = new QValueAxis;
        axis->setTitleText(unit);
        // Voltages and powers on the left, currents and frequency on the right, so that the
        // usual pairs (phase voltages with frequency, currents with powers) face each other.
        const bool right = unit == "А" || unit == "Гц";
        chart()->addAxis(axis, right ? Qt::AlignRight : Qt::AlignLeft);
        FAxes[unit] = axis;
        return axis;
    }

    std::function<void(int64_t, int64_t)> FZoomed;
    QDateTimeAxis* FTimeAxis;
    std::map<QString, QValueAxis*> FAxes;
    std::array<std::vector<QLineSeries*>, QuantityCount> FLines;
    int64_t FAxisFrom = 0, FAxisTo = 0;
    std::array<bool, QuantityCount> FLegendShown{};
    size_t FLegendLines = 0;
};

TTrendWindow::TTrendWindow(QWidget* owner, size_t capacity)
    : QWidget(owner, Qt::Window), FOwner(owner), FSeries(capacity) {
    setWindowTitle("График");
    setAccessibleName("График");
    BuildLayout();
    FRedrawTimer = new QTimer(this);
    FRedrawTimer->setInterval(500);
    connect(FRedrawTimer, &QTimer::timeout, this, [this] {
        if (FDirty && isVisible() && !FPaused)
            Redraw();
    });
    FRedrawTimer->start();
}

TTrendWindow::~TTrendWindow() = default;

void TTrendWindow::BuildLayout() {
    auto* checks = new QGridLayout;
    for (int quantity = 0; quantity < QuantityCount; ++quantity) {
        auto* check = new QCheckBox(Designation(quantity));
        check->setAccessibleName(Designation(quantity));
        check->setToolTip(QString::fromUtf8(Quantities[quantity].Name));
        check->setChecked(TickedAtStart(quantity));
        connect(check, &QCheckBox::toggled, this, [this] { Redraw(); });
        checks->addWidget(check, quantity % 11, quantity / 11);
        FChecks[quantity] = check;
    }

    WindowComboBox = new QComboBox;
    for (int minutes : WindowMinutes)
        WindowComboBox->addItem(QString("%1 мин").arg(minutes), minutes);
    WindowComboBox->setAccessibleName("Интервал");
    connect(WindowComboBox, &QComboBox::currentIndexChanged, this, [this] {
        // A paused plot keeps its end and takes the new length.
        FFrozenSpan = {FFrozenSpan.second - WindowMs(), FFrozenSpan.second};
        Redraw();
    });
    PauseButton = new QPushButton("Пауза");
    PauseButton->setAccessibleName("Пауза");
    connect(PauseButton, &QPushButton::clicked, this, [this] { SetPaused(!FPaused); });
    SaveCsvButton = new QPushButton("Сохранить как CSV...");
    SaveCsvButton->setAccessibleName("Сохранить как CSV...");
    connect(SaveCsvButton, &QPushButton::clicked, this, [this] { SaveCsvExecute(); });

    auto* windowLabel = new QLabel("Интервал:");
    windowLabel->setBuddy(WindowComboBox);
    auto* side = new QVBoxLayout;
    side->addLayout(checks);
    side->addWidget(windowLabel);
    side->addWidget(WindowComboBox);
    side->addWidget(PauseButton);
    side->addWidget(SaveCsvButton);
    side->addStretch();

    FChart = new TTrendChart([this](int64_t from, int64_t to) { Zoomed(from, to); });
    FChart->setAccessibleName("Кривые");
    auto* layout = new QHBoxLayout(this);
    layout->addWidget(FChart, 1);
    layout->addLayout(side);
    resize(820, 460);
}

void TTrendWindow::AddReading(const std::array<float, QuantityCount>& values) {
    AddReading(NowMs(), values);
}

void TTrendWindow::AddRecord(const TMeasurementRecord& record, const TCaptionTable& captions) {
    AddReading(TrendReading(record, captions));
}

void TTrendWindow::AddReading(int64_t timeMs, const std::array<float, QuantityCount>& values) {
    FSeries.Append(timeMs, values);
    FDirty = true;
}

void TTrendWindow::ShowBesideOwner() {
    if (!FPlaced && FOwner) {
        const QRect owner = FOwner->frameGeometry();
        QPoint place(owner.right() + 8, owner.top());
        if (QScreen* screen = FOwner->screen()) {
            const QRect available = screen->availableGeometry();
            if (place.x() + width() > available.right())
                place.setX(std::max(available.left(), available.right() - width()));
        }
        move(place);
        FPlaced = true;
    }
    show();
    raise();
    Redraw();
}

void TTrendWindow::SetPaused(bool paused) {
    if (paused && !FPaused)
        FFrozenSpan = Span();
    FPaused = paused;
    PauseButton->setText(paused ? "Продолжить" : "Пауза");
    PauseButton->setAccessibleName(PauseButton->text());
    Redraw();
}

std::vector<int> TTrendWindow::Ticked() const {
    std::vector<int> ticked;
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        if (FChecks[quantity]->isChecked())
            ticked.push_back(quantity);
    return ticked;
}

void TTrendWindow::SetTicked(int quantity, bool ticked) {
    FChecks[quantity]->setChecked(ticked);
}

int64_t TTrendWindow::WindowMs() const {
    return WindowComboBox->currentData().toLongLong() * 60 * 1000;
}

std::pair<int64_t, int64_t> TTrendWindow::Span() const {
    if (FPaused)
        return FFrozenSpan;
    const int64_t end = FSeries.Size() ? FSeries.LastTime() : NowMs();
    return {end - WindowMs(), end};
}

void TTrendWindow::Zoomed(int64_t fromMs, int64_t toMs) {
    SetPaused(true);
    FFrozenSpan = {fromMs, toMs};
    Redraw();
}

void TTrendWindow::Redraw() {
    const auto [from, to] = Span();
    FChart->Show(FSeries, Ticked(), from, to, !FPaused);
    FDirty = false;
}

void TTrendWindow::SaveCsv(const QString& fileName) {
    std::vector<TTrendColumn> columns;
    for (int quantity : Ticked())
        columns.push_back({quantity, Quantities[quantity].Designation + std::string(", ") +
                                         TrendQuantityUnit(quantity)});
    const std::string name = fileName.toStdString();
    errno = 0;
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file)
        RaiseFileError("Не удается создать файл", name);
    const auto [from, to] = Span();
    WriteTrendCsv(file, FSeries, from, to, columns, FormatSettings().DecimalSeparator);
    file.close();
    if (!file)
        RaiseFileError("Ошибка записи в файл", name);
}

void TTrendWindow::SaveCsvExecute() {
    const QString fileName = QFileDialog::getSaveFileName(this, "Сохранить как CSV", "trend.csv",
                                                          "Файлы CSV (*.csv);;Все файлы (*)");
    if (fileName.isEmpty())
        return;
    try {
        SaveCsv(QString::fromStdString(TrendCsvFileName(fileName.toStdString())));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
    }
}
