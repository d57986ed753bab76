/*
 * Shows the recorded quantities as curves in a window of its own, with boxes to tick, an interval,
 * pause, zoom and CSV export. New readings only go into the series and set FDirty; a timer draws
 * them, while the operator's actions redraw at once. Span() alone decides which stretch of time is
 * shown, from the zoom stack, the frozen span or the latest reading, and both the plot and the CSV
 * follow it. The settings are loaded on construction, and saved on hiding or destruction once the
 * window has been placed.
 */
#include "plugin/TrendWnd.h"

#include "Shared/Forms/Mnemonics.h"
#include "Shared/Units/SysUtils.h"
#include "Shared/Units/TextLocale.h"
#include "plugin/TAVRShared.h"
#include "plugin/TrendLegend.h"
#include "plugin/TrendPlot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace {

// The text "<what> "<file>". <the system's reason>", as the other files of the system say it;
// a stream that failed without telling why counts as an input/output error.
[[noreturn]] void RaiseFileError(const char* what, const std::string& fileName) {
    // errno is read first, before formatting the message can change it.
    const int code = errno ? errno : EIO;
    throw Exception(Format("%s \"%s\". %s", what, fileName.c_str(), std::strerror(code)));
}

int64_t NowMs() {
    using namespace std::chrono;
    // This is the wall clock, which may be set back; TTrendSeries::Append absorbs that.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

QString Designation(int quantity) {
    return QString::fromUtf8(Quantities[quantity].Designation);
}

// The section of the settings file: each program remembers its own plot.
std::string ProgramName() {
    const std::string name = QCoreApplication::applicationName().toStdString();
    // An empty name would match keys standing before the first section header when the settings
    // are parsed.
    return name.empty() ? "program" : name;
}

TTrendRect RectOf(const QRect& rect) {
    return {rect.x(), rect.y(), rect.width(), rect.height()};
}

// The quantities ticked when the window opens.
bool TickedAtStart(int quantity) {
    // Three quantities in volts and the one in hertz, going by TrendQuantityUnit; a saved list
    // replaces them in LoadSettings.
    return quantity == 8 || quantity == 9 || quantity == 10 || quantity == 17;
}

} // namespace

TTrendWindow::TTrendWindow(QWidget* owner, size_t capacity)
    : QWidget(owner, Qt::Window), FOwner(owner), FSeries(capacity) {
    setWindowTitle("График");
    setAccessibleName("График");
    // The layout comes first because LoadSettings sets the boxes and the interval list that it
    // creates.
    BuildLayout();
    LoadSettings();
    FRedrawTimer = new QTimer(this);
    // However fast readings arrive, they cause at most two redraws a second. While the window is
    // hidden or paused, FDirty stays set and the data waits in the series.
    FRedrawTimer->setInterval(500);
    connect(FRedrawTimer, &QTimer::timeout, this, [this] {
        if (FDirty && isVisible() && !FPaused)
            Redraw();
    });
    FRedrawTimer->start();
}

// The boxes and the interval list can still be read here, since QWidget deletes its children only
// after this body has run.
TTrendWindow::~TTrendWindow() {
    // A window destroyed with its owner is not hidden first.
    if (isVisible())
        SaveSettings();
}

void TTrendWindow::BuildLayout() {
    // The quantities' boxes are reached with Tab: 22 designations of a few letters have no keys
    // of their own to spare beside the window's buttons.
    auto* quantities = new QWidget;
    auto* checks = new QGridLayout(quantities);
    checks->setContentsMargins(0, 0, 0, 0);
    for (int quantity = 0; quantity < QuantityCount; ++quantity) {
        auto* check = new QCheckBox(Designation(quantity));
        check->setAccessibleName(Designation(quantity));
        check->setToolTip(QString::fromUtf8(Quantities[quantity].Name));
        // Ticked before the signal is connected: the handler calls Redraw, which needs all the
        // boxes, the legend and the plot, and they do not exist yet.
        check->setChecked(TickedAtStart(quantity));
        connect(check, &QCheckBox::toggled, this, [this, quantity] {
            // A quantity ticked again is drawn again.
            FHidden[quantity] = false;
            Redraw();
        });
        // Two columns of 11: quantity 13 goes to row 2, column 1.
        checks->addWidget(check, quantity % 11, quantity / 11);
        FChecks[quantity] = check;
    }

    WindowComboBox = new QComboBox;
    // The minutes are stored as item data, which WindowMs and LoadSettings read; the text is only
    // for show. The list is filled before connecting because the first item added changes the
    // current index.
    for (int minutes : WindowMinutes)
        WindowComboBox->addItem(QString("%1 мин").arg(minutes), minutes);
    WindowComboBox->setAccessibleName("Интервал");
    connect(WindowComboBox, &QComboBox::currentIndexChanged, this, [this] {
        // A paused plot keeps its end and takes the new length; a zoom ends.
        if (Zoomed()) {
            FZooms.clear();
            Unzoom();
        }
        // With a frozen end of 14:05, choosing 10 minutes shows 13:55 to 14:05. A plot that is not
        // paused ignores this span.
        FFrozenSpan = {FFrozenSpan.second - WindowMs(), FFrozenSpan.second};
        Redraw();
    });
    // The "&" marks the shortcut letter, so the accessible name is given separately without it.
    PauseButton = new QPushButton("&Пауза");
    PauseButton->setAccessibleName("Пауза");
    connect(PauseButton, &QPushButton::clicked, this, [this] { SetPaused(!FPaused); });
    ResetZoomButton = new QPushButton("Сбросить &масштаб");
    ResetZoomButton->setAccessibleName("Сбросить масштаб");
    ResetZoomButton->setToolTip("Показать весь интервал, как до увеличения");
    ResetZoomButton->setEnabled(false);
    connect(ResetZoomButton, &QPushButton::clicked, this, [this] { ResetZoom(); });
    SaveCsvButton = new QPushButton("&Сохранить как CSV...");
    SaveCsvButton->setAccessibleName("Сохранить как CSV...");
    connect(SaveCsvButton, &QPushButton::clicked, this, [this] { SaveCsvExecute(); });

    auto* windowLabel = new QLabel("&Интервал:");
    // The label's shortcut letter moves the focus to its buddy, the list.
    windowLabel->setBuddy(WindowComboBox);
    auto* side = new QVBoxLayout;
    side->addWidget(quantities);
    side->addWidget(windowLabel);
    side->addWidget(WindowComboBox);
    side->addWidget(PauseButton);
    side->addWidget(ResetZoomButton);
    side->addWidget(SaveCsvButton);
    side->addStretch();

    FLegend = new TTrendLegend;
    connect(FLegend, &TTrendLegend::Toggled, this,
            [this](int quantity, bool shown) { SetCurveShown(quantity, shown); });
    FPlot = new TTrendPlot;
    FPlot->setAccessibleName("Кривые");
    FPlot->setToolTip("Протяните мышью вдоль графика, чтобы увеличить участок; правая кнопка "
                      "возвращает прежний масштаб");
    connect(FPlot, &TTrendPlot::Zoomed, this,
            [this](int64_t from, int64_t to) { ZoomIn(from, to); });
    connect(FPlot, &TTrendPlot::ZoomedOut, this, [this] { ZoomOut(); });
    auto* curves = new QVBoxLayout;
    curves->addWidget(FLegend);
    curves->addWidget(FPlot, 1);
    // The widgets above were made without a parent; putting them into this window's layout makes
    // the window their owner, which deletes them.
    auto* layout = new QHBoxLayout(this);
    layout->addLayout(curves, 1);
    layout->addLayout(side);
    resize(900, 520);
}

void TTrendWindow::LoadSettings() {
    const TTrendSettings settings = ReadTrendSettings(TrendSettingsFileName(), ProgramName());
    if (settings.Ticked)
        for (int quantity = 0; quantity < QuantityCount; ++quantity) {
            // Without the blocker, each box that changes would redraw the plot and clear its
            // hidden flag during loading.
            const QSignalBlocker blocker(FChecks[quantity]);
            FChecks[quantity]->setChecked(std::find(settings.Ticked->begin(),
                                                    settings.Ticked->end(),
                                                    quantity) != settings.Ticked->end());
        }
    if (settings.IntervalMinutes) {
        const int index = WindowComboBox->findData(*settings.IntervalMinutes);
        // findData gives -1 for an interval that is not on offer, and the list then keeps its
        // current choice.
        if (index >= 0) {
            const QSignalBlocker blocker(WindowComboBox);
            WindowComboBox->setCurrentIndex(index);
        }
    }
    // Only remembered here: the place is worked out in ShowBesideOwner, when the screens and the
    // owner's frame can be asked.
    FRememberedGeometry = settings.Geometry;
}

TTrendSettings TTrendWindow::CurrentSettings() const {
    TTrendSettings settings;
    settings.Ticked = Ticked();
    settings.IntervalMinutes = static_cast<int>(WindowMs() / 60000);
    // pos() includes the window's frame while width() and height() do not; ShowBesideOwner reads
    // the values back the same way.
    settings.Geometry = TTrendRect{pos().x(), pos().y(), width(), height()};
    return settings;
}

void TTrendWindow::SaveSettings() const {
    // Only a window the operator has opened has anything to remember. The settings are a
    // convenience: a file that cannot be written leaves the next opening at the defaults.
    if (FPlaced)
        WriteTrendSettings(TrendSettingsFileName(), ProgramName(), CurrentSettings());
}

// Closing a window hides it, so the settings are saved then too, while the object and its series
// live on.
void TTrendWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    SaveSettings();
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
    // Only the first opening works out a place; later ones leave the window where the operator put
    // it.
    if (FPlaced) {
        show();
        raise();
        Redraw();
        return;
    }
    QScreen* screen = FOwner ? FOwner->screen() : QGuiApplication::primaryScreen();
    if (FRememberedGeometry) {
        const TTrendRect& remembered = *FRememberedGeometry;
        // The screen is chosen by the centre of the remembered window. If no screen lies there
        // now, as after a monitor was unplugged, screenAt gives null and the owner's screen stays
        // chosen.
        if (QScreen* there = QGuiApplication::screenAt(QPoint(
                remembered.Left + remembered.Width / 2, remembered.Top + remembered.Height / 2)))
            screen = there;
    }
    const TTrendRect available =
        screen ? RectOf(screen->availableGeometry()) : TTrendRect{0, 0, 1 << 20, 1 << 20};
    // The window's frame is not known before it is first shown: the owner's frame stands in for
    // it, the window manager being the same. Places and the remembered position are the
    // frame's; the remembered size is the window's own.
    const QSize decoration =
        FOwner && FOwner->isVisible() ? FOwner->frameGeometry().size() - FOwner->size() : QSize();
    const QSize size = FRememberedGeometry
                           ? QSize(FRememberedGeometry->Width, FRememberedGeometry->Height)
                           : this->size().expandedTo(minimumSizeHint());
    // If the owner's frame adds 10 by 40 pixels, a window of 900 by 520 is placed as 910 by 560,
    // so that its title bar and borders fit on the screen as well.
    const int frameWidth = size.width() + decoration.width();
    const int frameHeight = size.height() + decoration.height();
    const TTrendRect place =
        FRememberedGeometry ? TrendKeepOnScreen({FRememberedGeometry->Left,
                                                 FRememberedGeometry->Top, frameWidth, frameHeight},
                                                available)
        : FOwner
            ? TrendPlaceBeside(RectOf(FOwner->frameGeometry()), frameWidth, frameHeight, available)
            : TrendKeepOnScreen({x(), y(), frameWidth, frameHeight}, available);
    // The frame's share is taken off again, so 910 by 560 becomes 900 by 520; if the place was
    // shrunk to the screen, the window shrinks with it.
    resize(place.Width - decoration.width(), place.Height - decoration.height());
    move(place.Left, place.Top);
    // From here on SaveSettings writes to the file.
    FPlaced = true;
    show();
    // A platform that put the frame elsewhere than asked (a frame it learnt only on showing)
    // has the window moved back into place.
    const QPoint off = frameGeometry().topLeft() - QPoint(place.Left, place.Top);
    if (!off.isNull())
        move(pos() - off);
    raise();
    Redraw();
}

void TTrendWindow::SetPaused(bool paused) {
    // Going on ends every zoom level, since a zoomed plot cannot follow new readings.
    if (!paused && Zoomed())
        FZooms.clear();
    // This must run before FPaused changes: Span() still gives the moving span here, but would
    // return the old frozen one afterwards. A zoomed plot is left out because ZoomIn has already
    // frozen the span beneath the zoom.
    if (paused && !FPaused && !Zoomed())
        FFrozenSpan = Span();
    FPaused = paused;
    PauseButton->setText(paused ? "&Продолжить" : "&Пауза");
    PauseButton->setAccessibleName(ShownText(PauseButton->text()));
    ResetZoomButton->setEnabled(Zoomed());
    Redraw();
}

void TTrendWindow::ZoomIn(int64_t fromMs, int64_t toMs) {
    if (toMs <= fromMs)
        return;
    // Only the first zoom notes the state to return to. By the second, SetPaused has set FPaused,
    // and noting it again would leave the plot paused after zooming out.
    if (!Zoomed()) {
        FPausedBeforeZoom = FPaused;
        // Taken before the new zoom is pushed, as Span() would then give the zoom itself. A paused
        // plot already holds its span.
        if (!FPaused)
            FFrozenSpan = Span();
    }
    FZooms.push_back({fromMs, toMs});
    // Pausing also enables the reset button and redraws.
    SetPaused(true);
}

void TTrendWindow::ZoomOut() {
    if (!Zoomed())
        return;
    // Goes back one level: from zooms A, B it shows A, still paused, and the next call returns to
    // the span before the first zoom.
    FZooms.pop_back();
    if (!Zoomed())
        Unzoom();
    ResetZoomButton->setEnabled(Zoomed());
    Redraw();
}

void TTrendWindow::ResetZoom() {
    if (!Zoomed())
        return;
    FZooms.clear();
    Unzoom();
    Redraw();
}

// Back to the span before the first zoom: following the readings again if the plot did then.
void TTrendWindow::Unzoom() {
    // Restores only the pause state and the buttons. The caller has to empty FZooms, since Span()
    // looks there first, and to redraw afterwards.
    FPaused = FPausedBeforeZoom;
    PauseButton->setText(FPaused ? "&Продолжить" : "&Пауза");
    PauseButton->setAccessibleName(ShownText(PauseButton->text()));
    ResetZoomButton->setEnabled(false);
}

void TTrendWindow::SetCurveShown(int quantity, bool shown) {
    // Hiding a curve does not untick its quantity: it keeps its legend entry and its CSV column,
    // and the hidden state is not saved.
    FHidden[quantity] = !shown;
    Redraw();
}

// The rising order of the indices is also the order of the legend entries, the CSV columns and the
// saved list.
std::vector<int> TTrendWindow::Ticked() const {
    std::vector<int> ticked;
    for (int quantity = 0; quantity < QuantityCount; ++quantity)
        if (FChecks[quantity]->isChecked())
            ticked.push_back(quantity);
    return ticked;
}

void TTrendWindow::SetTicked(int quantity, bool ticked) {
    // The box signals only a real change, and its handler then redraws; setting the same state
    // again does nothing.
    FChecks[quantity]->setChecked(ticked);
}

int64_t TTrendWindow::WindowMs() const {
    // The value is made 64 bits wide before multiplying; 10 minutes give 600000.
    return WindowComboBox->currentData().toLongLong() * 60 * 1000;
}

std::pair<int64_t, int64_t> TTrendWindow::Span() const {
    // The zoom is tested before the pause because a zoomed plot is paused as well.
    if (Zoomed())
        return FZooms.back();
    if (FPaused)
        return FFrozenSpan;
    // The span ends at the latest reading and not at the present moment, so the curves stand still
    // when readings stop. An empty series would give a last time of 0, the year 1970, so the clock
    // is used instead.
    const int64_t end = FSeries.Size() ? FSeries.LastTime() : NowMs();
    return {end - WindowMs(), end};
}

void TTrendWindow::Redraw() {
    const auto [from, to] = Span();
    const std::vector<int> ticked = Ticked();
    std::vector<int> shown;
    std::vector<bool> entries;
    for (int quantity : ticked) {
        // entries runs parallel to ticked, one flag for each quantity, while shown holds only the
        // curves to draw. With 8, 9 and 10 ticked and 9 hidden, the legend gets three entries and
        // the plot gets 8 and 10.
        entries.push_back(!FHidden[quantity]);
        if (!FHidden[quantity])
            shown.push_back(quantity);
    }
    FLegend->SetEntries(ticked, entries);
    FPlot->Show(FSeries, shown, from, to, !FPaused);
    // The plot now includes every reading so far, so the timer has nothing to do until the next
    // one.
    FDirty = false;
}

void TTrendWindow::SaveCsv(const QString& fileName) {
    std::vector<TTrendColumn> columns;
    for (int quantity : Ticked())
        columns.push_back({quantity, Quantities[quantity].Designation + std::string(", ") +
                                         TrendQuantityUnit(quantity)});
    const std::string name = fileName.toStdString();
    // Cleared so that RaiseFileError does not report a reason left over from an earlier call.
    errno = 0;
    std::ofstream file(name, std::ios::binary | std::ios::trunc);
    if (!file)
        RaiseFileError("Не удается создать файл", name);
    // The file covers the stretch shown, zoomed or paused as it is, with all its readings and not
    // the thinned points of the plot.
    const auto [from, to] = Span();
    WriteTrendCsv(file, FSeries, from, to, columns, FormatSettings().DecimalSeparator);
    // Closing writes out what is still buffered, so an error at the very end is noticed by the
    // test below.
    file.close();
    if (!file)
        RaiseFileError("Ошибка записи в файл", name);
}

void TTrendWindow::SaveCsvExecute() {
    const QString fileName = QFileDialog::getSaveFileName(this, "Сохранить как CSV", "trend.csv",
                                                          "Файлы CSV (*.csv);;Все файлы (*)");
    // The dialog returns an empty name when it is cancelled.
    if (fileName.isEmpty())
        return;
    // Runs from a button's signal, and Qt does not support exceptions passing through its signal
    // handling, so errors end here as a message.
    try {
        SaveCsv(QString::fromStdString(TrendCsvFileName(fileName.toStdString())));
    } catch (const std::exception& e) {
        QMessageBox::critical(this, "Ошибка", QString::fromUtf8(e.what()));
    }
}
