#pragma once

// The trend plot: a window beside a measurements dialog or the metrology window that plots the
// quantities the operator ticks against time, from the readings its owner already takes. The
// owner hands each reading to AddReading; the window redraws on its own timer, so a reading
// costs the owner only an append. It remembers the quantities ticked, the interval and its place
// between openings (TrendSettings), each program its own.

#include "plugin/TAVRShared.h"
#include "plugin/TrendSeries.h"
#include "plugin/TrendSettings.h"

#include <QWidget>

#include <array>
#include <memory>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QPushButton;
class QTimer;
class TTrendLegend;
class TTrendPlot;

class TTrendWindow : public QWidget {
    Q_OBJECT
public:
    // Time windows offered, in minutes.
    static constexpr std::array<int, 3> WindowMinutes{1, 5, 30};

    explicit TTrendWindow(QWidget* owner, size_t capacity = TTrendSeries::DefaultCapacity);
    ~TTrendWindow() override;

    void AddReading(const std::array<float, QuantityCount>& values);
    // A measurement record as it arrived: each slot's value goes to the quantity its caption
    // byte names; quantities the table does not show are NaN (a gap).
    void AddRecord(const TMeasurementRecord& record, const TCaptionTable& captions);
    void AddReading(int64_t timeMs, const std::array<float, QuantityCount>& values);

    // Shows the window beside its owner (first time) and raises it.
    void ShowBesideOwner();

    const TTrendSeries& Series() const { return FSeries; }
    bool Paused() const { return FPaused; }
    void SetPaused(bool paused);
    // The quantities ticked, in index order.
    std::vector<int> Ticked() const;
    void SetTicked(int quantity, bool ticked);
    // The window's time span [from, to]: the last minutes up to the newest reading, or the span
    // frozen by a pause or a zoom.
    std::pair<int64_t, int64_t> Span() const;
    // Writes the readings of the span for the ticked quantities.
    void SaveCsv(const QString& fileName);
    // Rebuilds the plot now (the timer does it while readings arrive).
    void Redraw();

    // Zooming: into a span (as a drag along the plot does), one step back out (a right click)
    // and all the way out ("Сбросить масштаб"), to the span shown before the first zoom, with
    // every reading of it.
    void ZoomIn(int64_t fromMs, int64_t toMs);
    void ZoomOut();
    void ResetZoom();
    bool Zoomed() const { return !FZooms.empty(); }

    // Whether a ticked quantity's curve is drawn (a click on its legend entry hides it).
    bool CurveShown(int quantity) const { return !FHidden[quantity]; }
    void SetCurveShown(int quantity, bool shown);

    TTrendPlot* Plot() const { return FPlot; }
    TTrendLegend* Legend() const { return FLegend; }

    // The settings as they are now, and their file's section for this program.
    TTrendSettings CurrentSettings() const;
    void SaveSettings() const;

protected:
    void hideEvent(QHideEvent* event) override;

private:
    void BuildLayout();
    void LoadSettings();
    void SaveCsvExecute();
    void Unzoom();
    int64_t WindowMs() const;

    QWidget* FOwner;
    TTrendSeries FSeries;
    std::array<QCheckBox*, QuantityCount> FChecks{};
    QComboBox* WindowComboBox = nullptr;
    QPushButton* PauseButton = nullptr;
    QPushButton* SaveCsvButton = nullptr;
    QPushButton* ResetZoomButton = nullptr;
    TTrendLegend* FLegend = nullptr;
    TTrendPlot* FPlot = nullptr;
    QTimer* FRedrawTimer = nullptr;
    bool FPaused = false;
    bool FDirty = false;
    bool FPlaced = false;
    std::pair<int64_t, int64_t> FFrozenSpan{0, 0};
    std::array<bool, QuantityCount> FHidden{};
    // The spans zoomed into, innermost last, and whether the plot was paused before the first.
    std::vector<std::pair<int64_t, int64_t>> FZooms;
    bool FPausedBeforeZoom = false;
    std::optional<TTrendRect> FRememberedGeometry;
};
