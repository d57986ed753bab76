#pragma once

// The curves of the trend plot, painted directly: a time axis, one value axis a unit with its
// tick texts sized to fit, a line a run of readings thinned to the lowest and highest reading of
// each pixel column, and a readout of the values under the mouse. A drag along the plot zooms
// into that span; a right click asks to zoom out.

#include "plugin/TrendScale.h"
#include "plugin/TrendSeries.h"

#include <QHash>
#include <QPixmap>
#include <QPoint>
#include <QRect>
#include <QString>
#include <QWidget>

#include <array>
#include <tuple>
#include <vector>

class TTrendPlot : public QWidget {
    Q_OBJECT
public:
    explicit TTrendPlot(QWidget* parent = nullptr);

    // Plots the quantities shown from the series (which must outlive the plot) over the span.
    // `follow`: the span ends at the newest reading, so the time axis runs ahead of it by a
    // tenth of the span and moves only when the readings reach its end, as a chart recorder's
    // paper does. Otherwise the axis is the span itself.
    void Show(const TTrendSeries& series, const std::vector<int>& shown, int64_t fromMs,
              int64_t toMs, bool follow);

    // A text painted on the axes and the rectangle it is painted in, wide enough for all of it.
    struct TLabel {
        QString Text;
        QRect Rect;
        bool operator==(const TLabel& other) const {
            return Text == other.Text && Rect == other.Rect;
        }
    };
    const std::vector<TLabel>& Labels() const { return FLabels; }
    const std::vector<TTrendValueAxis>& Axes() const { return FAxes; }
    QRect PlotArea() const { return FPlotArea; }
    std::pair<int64_t, int64_t> AxisSpan() const { return {FAxisFrom, FAxisTo}; }
    // The thinned runs of a quantity as last plotted (empty when it is not shown).
    const std::vector<TTrendSegment>& Runs(int quantity) const { return FRuns[quantity]; }
    // The readout under the mouse, its lines separated by line ends; empty when the mouse is
    // not over the plot.
    QString ReadoutText() const;
    // The readout for the point of the plot (as a mouse move there shows it).
    void ShowReadoutAt(QPoint position);

signals:
    void Zoomed(int64_t fromMs, int64_t toMs);
    void ZoomedOut();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void Layout();
    void Thin(int columns);
    void PaintScales(class QPainter& painter);
    void PaintCurves(QPainter& painter);
    void PaintReadout(QPainter& painter);
    QPixmap ReadoutBox();
    int TextWidth(const QString& text);
    double X(int64_t timeMs) const;
    int64_t TimeAt(double x) const;
    const TTrendValueAxis* AxisOf(int quantity) const;

    const TTrendSeries* FSeries = nullptr;
    std::vector<int> FShown;
    int64_t FAxisFrom = 0, FAxisTo = 1;
    int FThinnedColumns = 0;
    std::array<std::vector<TTrendSegment>, QuantityCount> FRuns;
    std::vector<TTrendValueAxis> FAxes;
    std::array<int, QuantityCount> FAxisOf{}; // index into FAxes, -1 for none
    TTrendTimeTicks FTimeTicks;
    std::vector<TLabel> FLabels;
    std::vector<int> FAxisEdges; // the outer x of each axis's labels, as FAxes
    QRect FPlotArea;
    std::vector<QPoint> FBuffer;
    QHash<QString, int> FTextWidths;
    // The axes, texts and grid as last painted, and what they were painted from.
    QPixmap FScales;
    bool FScalesValid = false;
    std::tuple<std::vector<TLabel>, QRect, std::vector<int>, int64_t, int64_t, std::vector<int64_t>>
        FScalesDrawn;
    TTrendReadout FReadout;
    QPixmap FReadoutBox; // as last painted, for the readout and plot height in FReadoutKey
    QString FReadoutKey;
    QPoint FReadoutAt{-1, -1};
    int FDragFrom = -1, FDragTo = -1;
};
