#include "plugin/TrendWnd.h"

#include "Shared/Units/TextLocale.h"
#include "plugin/TAVRShared.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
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

#include <chrono>
#include <cmath>
#include <fstream>
#include <map>

namespace {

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
        setRenderHint(QPainter::Antialiasing);
        setRubberBand(QChartView::HorizontalRubberBand);
        FTimeAxis = new QDateTimeAxis;
        FTimeAxis->setFormat("HH:mm:ss");
        FTimeAxis->setTitleText("Время");
        chart()->addAxis(FTimeAxis, Qt::AlignBottom);
        chart()->legend()->setAlignment(Qt::AlignBottom);
        setMinimumSize(480, 300);
    }

    void Show(const TTrendSeries& series, const std::vector<int>& ticked, int64_t fromMs,
              int64_t toMs) {
        const int buckets = std::max(width(), 100);
        std::map<QString, std::pair<double, double>> ranges;
        RemoveSeries();
        for (int quantity : ticked) {
            const QString unit = AxisTitle(quantity);
            QValueAxis* axis = Axis(unit);
            bool first = true;
            QColor color;
            for (const TTrendSegment& segment : series.Points(quantity, fromMs, toMs, buckets)) {
                auto* line = new QLineSeries;
                line->setName(Designation(quantity));
                QList<QPointF> points;
                points.reserve(static_cast<qsizetype>(segment.size()));
                for (const TTrendPoint& point : segment) {
                    points.append(QPointF(static_cast<double>(point.TimeMs), point.Value));
                    auto& range = ranges.try_emplace(unit, point.Value, point.Value).first->second;
                    range.first = std::min<double>(range.first, point.Value);
                    range.second = std::max<double>(range.second, point.Value);
                }
                line->replace(points);
                chart()->addSeries(line);
                line->attachAxis(FTimeAxis);
                line->attachAxis(axis);
                if (first)
                    color = line->color();
                else
                    line->setColor(color);
                // One legend entry a quantity, however many runs its gaps make.
                for (QLegendMarker* marker : chart()->legend()->markers(line))
                    marker->setVisible(first);
                first = false;
            }
        }
        for (auto& [unit, axis] : FAxes) {
            auto range = ranges.find(unit);
            const bool used = range != ranges.end();
            axis->setVisible(used);
            if (used) {
                const double margin =
                    std::max(1e-3, (range->second.second - range->second.first) * 0.05);
                axis->setRange(range->second.first - margin, range->second.second + margin);
            }
        }
        FTimeAxis->setRange(QDateTime::fromMSecsSinceEpoch(fromMs),
                            QDateTime::fromMSecsSinceEpoch(toMs));
    }

protected:
    void mouseReleaseEvent(QMouseEvent* event) override {
        QChartView::mouseReleaseEvent(event);
        if (event->button() == Qt::LeftButton)
            FZoomed(FTimeAxis->min().toMSecsSinceEpoch(), FTimeAxis->max().toMSecsSinceEpoch());
    }

private:
    void RemoveSeries() {
        for (QAbstractSeries* series : chart()->series()) {
            chart()->removeSeries(series);
            delete series;
        }
    }

    QValueAxis* Axis(const QString& unit) {
        auto found = FAxes.find(unit);
        if (found != FAxes.end())
            return found->second;
        auto* axis = new QValueAxis;
        axis->setTitleText(unit);
        chart()->addAxis(axis, FAxes.size() % 2 ? Qt::AlignRight : Qt::AlignLeft);
        FAxes[unit] = axis;
        return axis;
    }

    std::function<void(int64_t, int64_t)> FZoomed;
    QDateTimeAxis* FTimeAxis;
    std::map<QString, QValueAxis*> FAxes;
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
    for (int quantity = 0; quantity < TrendQuantityCount; ++quantity) {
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

void TTrendWindow::AddReading(const std::array<float, TrendQuantityCount>& values) {
    AddReading(NowMs(), values);
}

void TTrendWindow::AddReading(int64_t timeMs, const std::array<float, TrendQuantityCount>& values) {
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
    for (int quantity = 0; quantity < TrendQuantityCount; ++quantity)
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
    FChart->Show(FSeries, Ticked(), from, to);
    FDirty = false;
}

void TTrendWindow::SaveCsv(const QString& fileName) {
    std::vector<TTrendColumn> columns;
    for (int quantity : Ticked())
        columns.push_back({quantity, Quantities[quantity].Designation + std::string(", ") +
                                         TrendQuantityUnit(quantity)});
    std::ofstream file(fileName.toStdString(), std::ios::binary | std::ios::trunc);
    if (!file)
        throw std::runtime_error(
            QString("Не удается создать файл \"%1\"").arg(fileName).toStdString());
    const auto [from, to] = Span();
    WriteTrendCsv(file, FSeries, from, to, columns, FormatSettings().DecimalSeparator);
    file.close();
    if (!file)
        throw std::runtime_error(
            QString("Ошибка записи в файл \"%1\"").arg(fileName).toStdString());
}

void TTrendWindow::SaveCsvExecute() {
    const QString fileName = QFileDialog::getSaveFileName(this, "Сохранить как CSV", "trend.csv",
                                                          "Файлы CSV (*.csv);;Все файлы (*)");
    if (fileName.isEmpty())
        return;
    try {
        SaveCsv(fileName);
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
    }
}
