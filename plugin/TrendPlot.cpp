/*
 * Paints trend curves against a time axis and value axes, and answers the mouse with a readout, a
 * span to zoom into or a request to zoom out. Show stores the series and the span, then Layout
 * thins the readings and derives the axes, the plot area and the label rectangles. Painting reads
 * those results, so a change of span, size or font has to pass through Layout first. X and TimeAt
 * convert between times and pixels for both painting and mouse. A drag does not change the span
 * here: the signal carries it out, and a call of Show brings a new one in.
 */
#include "plugin/TrendPlot.h"

#include "Shared/Units/TextLocale.h"
#include "plugin/TAVRShared.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>

#include <algorithm>
#include <cmath>

namespace {

constexpr int Margin = 6; // around the whole plot
constexpr int TickLength = 4;
constexpr int Gap = 6;           // between a tick and its text, and between neighbouring axes
constexpr int DragThreshold = 4; // pixels a drag must span to zoom

QColor QuantityColour(int quantity) {
    return QColor::fromRgb(TrendQuantityColour(quantity));
}

char DecimalSeparator() {
    return FormatSettings().DecimalSeparator;
}

} // namespace

// Mouse tracking delivers moves with no button held, which the readout needs. The opaque attribute
// tells Qt not to clear the widget before a paint, so the scales picture has to cover all of it.
// FAxisOf starts at -1 because zeros would point every quantity at the first axis.
TTrendPlot::TTrendPlot(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setMinimumSize(320, 220);
    setAttribute(Qt::WA_OpaquePaintEvent);
    FAxisOf.fill(-1);
}

// Keeps a pointer to the series but a copy of the quantities. An empty or reversed span is widened
// to 1 ms, so the axis has a length to divide by.
void TTrendPlot::Show(const TTrendSeries& series, const std::vector<int>& shown, int64_t fromMs,
                      int64_t toMs, bool follow) {
    FSeries = &series;
    FShown = shown;
    const int64_t span = std::max<int64_t>(toMs - fromMs, 1);
    // With a span of 60000 and toMs at 100000 the axis runs from 40000 to 106000. It stands still
    // while toMs grows to 106000, and at 106001 it jumps to 46001 to 112001. A changed span, or a
    // toMs that is back at or before FAxisTo less the tenth, also places it afresh.
    if (follow) {
        const int64_t length = span + span / 10;
        const bool fits =
            FAxisTo - FAxisFrom == length && toMs <= FAxisTo && toMs > FAxisTo - span / 10;
        if (!fits) {
            FAxisTo = toMs + span / 10;
            FAxisFrom = FAxisTo - length;
        }
    } else {
        FAxisFrom = fromMs;
        FAxisTo = fromMs + span;
    }
    Layout();
    // The curves may have moved under a resting mouse, so the readout is taken again at the same
    // point. This has to follow Layout, whose plot area and span turn the point into a time.
    if (FReadout.Valid || FReadoutAt.x() >= 0)
        ShowReadoutAt(FReadoutAt);
    update();
}

// Clears the runs of all quantities, not just those shown, so that Runs gives nothing for a curve
// that was switched off. The column count is kept for Layout to see whether the runs still match
// the plot's width.
void TTrendPlot::Thin(int columns) {
    for (auto& runs : FRuns)
        runs.clear();
    if (FSeries)
        FSeries->Thin(FShown, FAxisFrom, FAxisTo, columns, FRuns);
    FThinnedColumns = columns;
}

// The steps depend on each other in a circle: the axes need the thinned extremes, the plot's width
// needs the axes' texts, and the thinning needs the width. The circle is cut by thinning first to
// the previous width and again at the end if the width came out different.
void TTrendPlot::Layout() {
    const QFontMetrics metrics(font());
    const int line = metrics.height();
    // Room above the plot for the line of units and half a line of space; below it, for the time
    // ticks and their texts.
    const int top = Margin + line + line / 2;
    const int bottom = height() - Margin - line - TickLength;
    // Ticks stand at least about two text lines apart: 320 pixels with a line of 16 allow 320 / 32
    // + 1 = 11 ticks. Two are the least an axis can have, one at each end.
    const int maxTicks = std::max(2, (bottom - top) / (2 * line) + 1);

    // The lowest and highest reading of every column survive the thinning, so the axes' ranges
    // do not depend on how many columns there are.
    Thin(std::max(FPlotArea.width(), 50));
    // NaN marks a quantity without a finite reading. TrendValueAxes understands it, and the first
    // finite value replaces it.
    std::vector<double> low(QuantityCount, NAN), high(QuantityCount, NAN);
    for (int quantity : FShown)
        for (const TTrendSegment& run : FRuns[quantity])
            for (const TTrendPoint& point : run) {
                if (!std::isfinite(point.Value))
                    continue;
                low[quantity] = std::isnan(low[quantity])
                                    ? point.Value
                                    : std::min<double>(low[quantity], point.Value);
                high[quantity] = std::isnan(high[quantity])
                                     ? point.Value
                                     : std::max<double>(high[quantity], point.Value);
            }
    FAxes = TrendValueAxes(FShown, low, high, maxTicks, DecimalSeparator());
    // FAxisOf holds indices into FAxes, so it has to be rebuilt whenever FAxes is; quantities
    // without an axis go back to -1.
    FAxisOf.fill(-1);
    for (size_t i = 0; i < FAxes.size(); ++i)
        for (int quantity : FAxes[i].Quantities)
            FAxisOf[quantity] = static_cast<int>(i);

    // Each axis as wide as its widest text, the axes of a side side by side.
    std::vector<int> widths;
    int leftWidth = 0, rightWidth = 0;
    for (const TTrendValueAxis& axis : FAxes) {
        int width = TextWidth(QString::fromStdString(axis.Unit));
        for (const std::string& label : axis.Labels)
            width = std::max(width, TextWidth(QString::fromStdString(label)));
        // The 2 is the slack each label's rectangle gets below. A label takes its width, the tick
        // and half a Gap, which leaves the other half free before the next axis.
        width += TickLength + Gap + 2;
        widths.push_back(width);
        (axis.Right ? rightWidth : leftWidth) += width;
    }
    const int plotLeft = Margin + std::max(leftWidth, Gap);
    const int plotRight = width() - Margin - std::max(rightWidth, Gap);
    // Both corners belong to a QRect, so the lower limits leave an area at least 2 pixels wide and
    // high. The scales divide by or multiply with the size less one, which therefore stays above
    // zero.
    FPlotArea = QRect(QPoint(plotLeft, top),
                      QPoint(std::max(plotRight, plotLeft + 1), std::max(bottom, top + 1)));
    if (FPlotArea.width() != FThinnedColumns)
        Thin(FPlotArea.width());

    FLabels.clear();
    // Each side has a running edge that starts at the plot's border and moves outwards by the
    // width of every axis placed there. FAxisEdges keeps the x at which PaintScales draws that
    // axis's line.
    FAxisEdges.assign(FAxes.size(), 0);
    int leftEdge = FPlotArea.left(), rightEdge = FPlotArea.right();
    for (size_t i = 0; i < FAxes.size(); ++i) {
        const TTrendValueAxis& axis = FAxes[i];
        const int axisX = axis.Right ? rightEdge : leftEdge;
        FAxisEdges[i] = axisX;
        // Pixels per unit of value. Low falls on the bottom row and High on the top one, hence the
        // height less one: with an axis from 220 to 240 and a height of 201, the scale is 10 and
        // 230 lies 100 pixels up. PaintScales and PaintCurves must use the same formula, or texts,
        // ticks and curves would part.
        const double scale = (FPlotArea.height() - 1) / (axis.High - axis.Low);
        for (size_t t = 0; t < axis.Ticks.size(); ++t) {
            const QString text = QString::fromStdString(axis.Labels[t]);
            const int width = TextWidth(text) + 2;
            const int y = FPlotArea.bottom() -
                          static_cast<int>(std::lround((axis.Ticks[t] - axis.Low) * scale));
            const int x =
                axis.Right ? axisX + TickLength + Gap / 2 : axisX - TickLength - Gap / 2 - width;
            FLabels.push_back({text, QRect(x, y - line / 2, width, line)});
        }
        const QString unit = QString::fromStdString(axis.Unit);
        const int unitWidth = TextWidth(unit) + 2;
        const int x =
            axis.Right ? axisX + TickLength + Gap / 2 : axisX - TickLength - Gap / 2 - unitWidth;
        FLabels.push_back({unit, QRect(x, Margin, unitWidth, line)});
        (axis.Right ? rightEdge : leftEdge) += (axis.Right ? 1 : -1) * widths[i];
    }

    // Time texts centred on their ticks; one that would stick out of the plot's width is left
    // out rather than cut or moved off its tick.
    const int timeWidth = TextWidth("00:00:00,000") + 2 * Gap;
    FTimeTicks = TrendTimeTicks(FAxisFrom, FAxisTo, std::max(2, FPlotArea.width() / timeWidth),
                                DecimalSeparator());
    for (size_t i = 0; i < FTimeTicks.Times.size(); ++i) {
        const QString text = QString::fromStdString(FTimeTicks.Labels[i]);
        const int width = TextWidth(text) + 2;
        const int x = static_cast<int>(std::lround(X(FTimeTicks.Times[i]))) - width / 2;
        if (x < FPlotArea.left() - Gap || x + width > FPlotArea.right() + Gap)
            continue;
        FLabels.push_back({text, QRect(x, FPlotArea.bottom() + TickLength + 1, width, line)});
    }
    // All that places the scales is gathered here and compared with the last set. The value ticks
    // enter through the texts and rectangles of their labels. When nothing differs, the cached
    // picture stays in use and a new reading costs only the curves.
    const std::tuple scales{FLabels, FPlotArea, FAxisEdges, FAxisFrom, FAxisTo, FTimeTicks.Times};
    if (scales != FScalesDrawn) {
        FScalesDrawn = scales;
        FScalesValid = false;
    }
    // A window too narrow for all the axes would squeeze the curves away.
    setMinimumWidth(leftWidth + rightWidth + 2 * Margin + 160);
}

// Measuring a text shapes it anew each time; the axes' texts repeat from one reading to the next.
int TTrendPlot::TextWidth(const QString& text) {
    auto found = FTextWidths.find(text);
    if (found == FTextWidths.end()) {
        // Emptying the whole cache at this size keeps passing texts, such as clock times, from
        // piling up without end.
        if (FTextWidths.size() > 4096)
            FTextWidths.clear();
        found = FTextWidths.insert(text, fontMetrics().horizontalAdvance(text));
    }
    return *found;
}

// The cached widths belong to the old font, so they must go before Layout measures the texts
// again.
void TTrendPlot::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange) {
        FTextWidths.clear();
        Layout();
    }
}

// FAxisFrom falls on the left column and FAxisTo on the right one. With left 50, width 501 and a
// span of 60000, a time 30000 after the start gives 300. Times outside the span are not clamped.
double TTrendPlot::X(int64_t timeMs) const {
    return FPlotArea.left() + static_cast<double>(timeMs - FAxisFrom) * (FPlotArea.width() - 1) /
                                  static_cast<double>(std::max<int64_t>(FAxisTo - FAxisFrom, 1));
}

// The inverse of X, rounded to the millisecond. An x outside the plot gives a time outside the
// span, so callers pass positions already checked or clamped.
int64_t TTrendPlot::TimeAt(double x) const {
    const double fraction = (x - FPlotArea.left()) / std::max(FPlotArea.width() - 1, 1);
    return FAxisFrom + std::llround(fraction * static_cast<double>(FAxisTo - FAxisFrom));
}

// The pointer leads into FAxes and holds only until the next Layout.
const TTrendValueAxis* TTrendPlot::AxisOf(int quantity) const {
    return FAxisOf[quantity] < 0 ? nullptr : &FAxes[FAxisOf[quantity]];
}

void TTrendPlot::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void TTrendPlot::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // The axes, their texts and the grid change far less often than the curves: they are
    // painted once into a picture of their own, and each new reading only copies it.
    const qreal ratio = devicePixelRatioF();
    // The picture is sized in device pixels to stay sharp on scaled screens. Comparing that size
    // also renews it when the widget is resized or the pixel ratio changes its pixel count.
    const QSize pixels = (QSizeF(size()) * ratio).toSize();
    if (!FScalesValid || FScales.size() != pixels) {
        FScales = QPixmap(pixels);
        FScales.setDevicePixelRatio(ratio);
        QPainter scales(&FScales);
        PaintScales(scales);
        FScalesValid = true;
    }
    painter.drawPixmap(0, 0, FScales);

    PaintCurves(painter);

    // Both are -1 when no drag is under way. The band is see-through and painted over the curves,
    // and the readout goes on top of it.
    if (FDragFrom >= 0 && FDragTo >= 0) {
        const int from = std::min(FDragFrom, FDragTo), to = std::max(FDragFrom, FDragTo);
        painter.fillRect(QRect(from, FPlotArea.top(), to - from, FPlotArea.height()),
                         QColor(0x33, 0x66, 0xCC, 0x40));
    }
    PaintReadout(painter);
}

void TTrendPlot::PaintScales(QPainter& painter) {
    painter.fillRect(rect(), Qt::white);
    const QColor text = palette().color(QPalette::WindowText);

    // The grid: the time ticks, and the ticks of the first axis.
    painter.setPen(QColor(0xE4, 0xE4, 0xE4));
    for (int64_t time : FTimeTicks.Times) {
        const int x = static_cast<int>(std::lround(X(time)));
        painter.drawLine(x, FPlotArea.top(), x, FPlotArea.bottom());
    }
    // Only the first axis gives horizontal grid lines; the ticks of another axis may fall at other
    // heights and would clutter the plot.
    if (!FAxes.empty()) {
        const TTrendValueAxis& axis = FAxes.front();
        const double scale = (FPlotArea.height() - 1) / (axis.High - axis.Low);
        for (double tick : axis.Ticks) {
            const int y =
                FPlotArea.bottom() - static_cast<int>(std::lround((tick - axis.Low) * scale));
            painter.drawLine(FPlotArea.left(), y, FPlotArea.right(), y);
        }
    }

    painter.setPen(text);
    painter.drawRect(FPlotArea);
    for (size_t i = 0; i < FAxes.size(); ++i) {
        const TTrendValueAxis& axis = FAxes[i];
        const int x = FAxisEdges[i];
        const int outward = axis.Right ? TickLength : -TickLength;
        painter.drawLine(x, FPlotArea.top(), x, FPlotArea.bottom());
        const double scale = (FPlotArea.height() - 1) / (axis.High - axis.Low);
        for (double tick : axis.Ticks) {
            const int y =
                FPlotArea.bottom() - static_cast<int>(std::lround((tick - axis.Low) * scale));
            painter.drawLine(x, y, x + outward, y);
        }
    }
    for (int64_t time : FTimeTicks.Times) {
        const int x = static_cast<int>(std::lround(X(time)));
        painter.drawLine(x, FPlotArea.bottom(), x, FPlotArea.bottom() + TickLength);
    }
    for (const TLabel& label : FLabels)
        painter.drawText(label.Rect, Qt::AlignCenter | Qt::TextDontClip, label.Text);
}

void TTrendPlot::PaintCurves(QPainter& painter) {
    // No clipping: the axes hold every point drawn, and a clip would cost each line a test.
    const double left = FPlotArea.left();
    // The same mapping as X, worked out once for all points instead of once a point.
    const double timeScale =
        (FPlotArea.width() - 1) / static_cast<double>(std::max<int64_t>(FAxisTo - FAxisFrom, 1));
    for (int quantity : FShown) {
        const TTrendValueAxis* axis = AxisOf(quantity);
        if (!axis)
            continue;
        QPen pen(QuantityColour(quantity));
        pen.setWidth(1);
        painter.setPen(pen);
        const double bottom = FPlotArea.bottom();
        const double valueScale = (FPlotArea.height() - 1) / (axis->High - axis->Low);
        for (const TTrendSegment& run : FRuns[quantity]) {
            // One buffer serves all runs, so its memory is reused from paint to paint.
            FBuffer.resize(run.size());
            for (size_t i = 0; i < run.size(); ++i)
                // Whole pixels: the curves are drawn without smoothing, where whole points
                // take the raster's quickest path.
                FBuffer[i] =
                    QPoint(static_cast<int>(std::lround(
                               left + static_cast<double>(run[i].TimeMs - FAxisFrom) * timeScale)),
                           static_cast<int>(
                               std::lround(bottom - (run[i].Value - axis->Low) * valueScale)));
            // A polyline needs two points to show anything, so a lone reading between gaps is
            // drawn as a dot.
            if (FBuffer.size() == 1)
                painter.drawPoint(FBuffer.front());
            else
                painter.drawPolyline(FBuffer.data(), static_cast<int>(FBuffer.size()));
        }
    }
}

void TTrendPlot::PaintReadout(QPainter& painter) {
    if (!FReadout.Valid)
        return;
    const int x = static_cast<int>(std::lround(X(FReadout.TimeMs)));
    painter.setPen(QPen(QColor(0x60, 0x60, 0x60), 1, Qt::DashLine));
    painter.drawLine(x, FPlotArea.top(), x, FPlotArea.bottom());
    // The box stays the same while the mouse rests on one reading: it is painted once.
    const QString key = ReadoutText() + '\n' + QString::number(FPlotArea.height());
    // The key holds the plot's height as well as the text, because the height decides how the
    // lines are split into columns.
    if (key != FReadoutKey) {
        FReadoutBox = ReadoutBox();
        FReadoutKey = key;
    }
    // The pixmap's width counts device pixels, while the position is reckoned in the widget's own
    // units.
    const int width = FReadoutBox.width() / std::max<qreal>(FReadoutBox.devicePixelRatio(), 1);
    // The box stands right of the line if it fits, else left: with the plot's right edge at 600, x
    // at 550 and a width of 100, it starts at 444.
    const int left = x + Gap + width <= FPlotArea.right() ? x + Gap : x - Gap - width;
    painter.drawPixmap(std::max(left, 0), FPlotArea.top() + Gap, FReadoutBox);
}

// One line a curve with its colour's swatch, in as many columns as the plot's height needs.
QPixmap TTrendPlot::ReadoutBox() {
    const int line = fontMetrics().height();
    QStringList texts{QString::fromStdString(FReadout.Time)};
    int textWidth = TextWidth(texts.front());
    for (const TTrendReadoutLine& readout : FReadout.Lines) {
        texts << QString::fromStdString(readout.Text);
        textWidth = std::max(textWidth, TextWidth(texts.back()) + line);
    }
    // With a height of 120 and a line of 16, (120 - 12) / 16 gives 6 lines a column, so 11 texts
    // take two columns of six rows.
    const int perColumn = std::max(1, (FPlotArea.height() - 2 * Gap) / line);
    const int columns = (static_cast<int>(texts.size()) + perColumn - 1) / perColumn;
    const int rows = std::min(static_cast<int>(texts.size()), perColumn);
    const int columnWidth = textWidth + 2 * Gap;
    const QRect box(0, 0, columns * columnWidth, rows * line + Gap);
    const qreal ratio = devicePixelRatioF();
    // One pixel more each way, since an outline drawn with a one-pixel pen reaches past the
    // rectangle's width and height.
    QPixmap picture((QSizeF(box.size() + QSize(1, 1)) * ratio).toSize());
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setPen(QColor(0x90, 0x90, 0x90));
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawRect(box);
    const QColor text = palette().color(QPalette::WindowText);
    for (int i = 0; i < static_cast<int>(texts.size()); ++i) {
        const int column = i / perColumn, row = i % perColumn;
        QRect cell(Gap + column * columnWidth, Gap / 2 + row * line, textWidth, line);
        // The first text is the time, which has no swatch; the text at i therefore belongs to
        // Lines[i - 1].
        if (i > 0) {
            const int quantity = FReadout.Lines[i - 1].Quantity;
            painter.fillRect(QRect(cell.left(), cell.center().y() - 1, line - 4, 3),
                             QuantityColour(quantity));
            cell.setLeft(cell.left() + line);
        }
        painter.setPen(text);
        painter.drawText(cell, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextDontClip, texts[i]);
    }
    return picture;
}

QString TTrendPlot::ReadoutText() const {
    if (!FReadout.Valid)
        return {};
    QStringList lines{QString::fromStdString(FReadout.Time)};
    for (const TTrendReadoutLine& line : FReadout.Lines)
        lines << QString::fromStdString(line.Text);
    return lines.join('\n');
}

// The position is stored even when it lies outside the plot, so that Show can ask again after the
// layout has changed. Outside, or before a series is set, the readout is emptied. The text also
// goes into the accessible description, which is touched only when it differs.
void TTrendPlot::ShowReadoutAt(QPoint position) {
    FReadoutAt = position;
    if (FSeries && FPlotArea.contains(position))
        FReadout = TrendReadoutAt(*FSeries, FShown, FAxisFrom, FAxisTo, TimeAt(position.x()),
                                  DecimalSeparator());
    else
        FReadout = TTrendReadout{};
    const QString text = ReadoutText();
    if (accessibleDescription() != text)
        setAccessibleDescription(text);
    update();
}

// A right click counts anywhere in the widget, a drag starts only inside the plot. Both ends are
// set to the same x, so a press without a move spans nothing.
void TTrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        emit ZoomedOut();
        return;
    }
    if (event->button() == Qt::LeftButton && FPlotArea.contains(event->position().toPoint()))
        FDragFrom = FDragTo = event->position().toPoint().x();
}

void TTrendPlot::mouseMoveEvent(QMouseEvent* event) {
    const QPoint position = event->position().toPoint();
    // The mouse may leave the plot during a drag; the selection then stops at its border.
    if (FDragFrom >= 0)
        FDragTo = std::clamp(position.x(), FPlotArea.left(), FPlotArea.right());
    ShowReadoutAt(position);
}

void TTrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || FDragFrom < 0)
        return;
    // The ends are copied and the drag is closed before the signal goes out, so a slot that calls
    // Show at once finds no drag under way. A span of 3 pixels counts as a click, one of 4 zooms.
    const int from = std::min(FDragFrom, FDragTo), to = std::max(FDragFrom, FDragTo);
    FDragFrom = FDragTo = -1;
    update();
    if (to - from >= DragThreshold)
        emit Zoomed(TimeAt(from), TimeAt(to));
}

// The point (-1, -1) lies outside the plot, which empties the readout, and its negative x keeps
// Show from asking for it again. During a drag the readout is left as it is.
void TTrendPlot::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (FDragFrom < 0)
        ShowReadoutAt({-1, -1});
}
