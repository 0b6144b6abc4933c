#include "viewer/micrograph/MicrographWindow.h"

#include "viewer/micrograph/PanelWidgets.h"
#include "viewer/micrograph/PictureChoice.h"

#include "content/AtlasError.h"
#include "measure/Magnification.h"
#include "viewer/DroppedPicture.h"
#include "viewer/micrograph/CalibrationPanel.h"
#include "viewer/micrograph/CastIronPanel.h"
#include "viewer/micrograph/ComparisonPane.h"
#include "viewer/micrograph/FieldsPanel.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/GrainPanel.h"
#include "viewer/micrograph/LengthsPanel.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/MeasurementFile.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographReport.h"
#include "viewer/micrograph/PhasePanel.h"
#include "viewer/micrograph/ReportHeaderDialog.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QAccessible>
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPointer>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QSplitter>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QUndoStack>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

const QString kFromPage = u"по странице атласа"_s;
QString fromFile(const StatedScale &scale)
{
    return u"из файла: "_s + scale.source;
}

// How long a window manager may take to frame a new window; openbox under Xvfb takes one or two event rounds.
constexpr int kFrameSettles = 150;

// A click this near a test line (in screen pixels) marks an intercept on it.
constexpr double kInterceptReach = 12.0;

// The side panel's width: the fields table's four columns in sight, the pictures taking the rest of a 1366 screen.
constexpr int kPanelWidth = 360;

QPointF nearestOnLine(const QLineF &line, QPointF point)
{
    const QPointF direction = line.p2() - line.p1();
    const double lengthSquared = QPointF::dotProduct(direction, direction);
    if (lengthSquared <= 0.0) {
        return line.p1();
    }
    const double t = std::clamp(QPointF::dotProduct(point - line.p1(), direction) / lengthSquared, 0.0, 1.0);
    return line.p1() + direction * t;
}

// What the window shows of a picture file at once: the picture and the scale its file states, if any; for a large
// picture a reduced copy (a JPEG's) or a blank one, filled in as the whole is decoded in the background (a PNG's rows
// as they come). Measured by bench/micrograph (a 4000 × 4000 picture on the shared 2-core machine, the target 300 ms),
// to the first paint / to the first paint of the picture's own pixels, against decoded whole first in the same run:
// JPEG 42 / 42 ms against 316 ms, PNG 19 / 37 ms against 419 ms, BMP 19 / 269 ms against 324 ms, TIFF 18 / 234 ms
// against 253 ms.
struct FirstLook
{
    MicrographPicture picture;
    StatedScale scale;
};

FirstLook firstLook(const QString &file)
{
    if (const std::optional<SpecimenFile::Preview> preview = SpecimenFile::readPreview(file)) {
        return {MicrographPicture(preview->image, preview->fullSize, preview->factor),
                {preview->micrometresPerPixel, preview->scaleSource, preview->scaleProblem}};
    }
    const SpecimenFile specimen = SpecimenFile::read(file);
    return {MicrographPicture(specimen.image),
            {specimen.micrometresPerPixel, specimen.scaleSource, specimen.scaleProblem}};
}

// Sizes `window` so that it and its frame fit `available`, and centres it there.
void fitInto(QWidget *window, const QRect &available, const QSize &frame)
{
    window->resize(window->size().boundedTo(available.size() - frame));
    QRect placed(QPoint(), window->size() + frame);
    placed.moveCenter(available.center());
    window->move(placed.topLeft());
}

void placeAndShow(MicrographWindow *window, QWidget *parent)
{
    // On the screen of the window it was asked from, centred and inside it, frame and title bar included. A window
    // not yet shown has no frame: the asking window's frame, drawn by the same window manager, stands in for it,
    // and once the window manager has framed the new window it is fitted again by its own frame (a window sized to
    // the whole screen before its frame was known put its status line below a 768-pixel screen).
    const QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        window->show();
        window->activateWindow();
        return;
    }
    const QRect available = screen->availableGeometry();
    const QWidget *framed = parent != nullptr ? parent->window() : nullptr;
    // With no such window no frame is counted: an invalid size, taken away, made the window a pixel wider and
    // taller than the screen, so that it was always fitted again, the picture shifting under the reader's eye.
    const QSize guess =
        framed != nullptr && framed->isVisible() ? framed->frameGeometry().size() - framed->size() : QSize(0, 0);
    fitInto(window, available, guess);
    window->show();
    window->activateWindow();
    QPointer<MicrographWindow> shown(window);
    QTimer::singleShot(kFrameSettles, window, [shown, available] {
        if (shown.isNull()) {
            return;
        }
        const QSize frame = shown->frameGeometry().size() - shown->size();
        if (!available.contains(shown->frameGeometry())) {
            fitInto(shown, available, frame);
        }
    });
}

// A measurement file a drag brings, if it brings one.
std::optional<QString> droppedMeasurementFile(const QMimeData *mime)
{
    if (mime == nullptr) {
        return std::nullopt;
    }
    for (const QUrl &url : mime->urls()) {
        if (url.isLocalFile() && MeasurementFile::isMeasurementFile(url.toLocalFile())) {
            return url.toLocalFile();
        }
    }
    return std::nullopt;
}

QString measurementFilter()
{
    return u"Измерения Тевролана (*.%1)"_s.arg(MeasurementFile::kSuffix);
}

} // namespace

MicrographWindow *MicrographWindow::open(const PictureRequest &request, const FigureCatalog &catalog, QWidget *parent)
{
    if (!request.picture.isLocalFile()) {
        throw AtlasError(u"Снимок «%1» лежит не в папке атласа"_s.arg(request.picture.toDisplayString()));
    }
    const QString file = request.picture.toLocalFile();
    const FirstLook first = firstLook(file);
    auto *window = new MicrographWindow(request, first.picture, catalog, parent);
    window->decodeWholeInBackground(file);
    placeAndShow(window, parent);
    return window;
}

MicrographWindow *MicrographWindow::openFile(const QString &file, const FigureCatalog &catalog, QWidget *parent)
{
    if (MeasurementFile::isMeasurementFile(file)) {
        const MeasurementFile saved = MeasurementFile::load(file);
        const QString picture = saved.pictureBeside(file);
        const FirstLook first = firstLook(picture);
        const PictureRequest request{QUrl::fromLocalFile(QFileInfo(picture).absoluteFilePath()), saved.caption, {}};
        auto *window = new MicrographWindow(request, MicrographPicture(), catalog, parent);
        window->showPicture(request, first.picture, saved.caption.isEmpty(), first.scale);
        window->adoptMeasurements(saved, file, picture);
        window->decodeWholeInBackground(picture);
        placeAndShow(window, parent);
        return window;
    }
    const FirstLook first = firstLook(file);
    const PictureRequest request{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), {}, {}};
    auto *window = new MicrographWindow(request, MicrographPicture(), catalog, parent);
    window->showPicture(request, first.picture, true, first.scale);
    window->decodeWholeInBackground(file);
    placeAndShow(window, parent);
    return window;
}

MicrographWindow::MicrographWindow(const PictureRequest &request, const MicrographPicture &picture,
                                   FigureCatalog catalog, QWidget *parent)
    : QMainWindow(parent, Qt::Window), m_catalog(std::move(catalog)), m_measurements(new Measurements(this))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(u"MicrographWindow"_s);
    setAcceptDrops(true);
    // The whole bench on a laptop's 1366 × 768 screen, frame and panel included.
    resize(1280, 700);

    m_view = new MicrographView(this);
    nameControl(m_view, u"MicrographView"_s, u"Снимок"_s);
    m_view->setAccessibleDescription(
        u"Колесо мыши и Ctrl+плюс, Ctrl+минус меняют увеличение; стрелки и перетаскивание сдвигают снимок"_s);
    m_view->setMeasurements(m_measurements);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *views = new QSplitter(Qt::Horizontal, splitter);
    views->addWidget(m_view);
    m_comparisonPane = new ComparisonPane(m_view, m_measurements, views);
    connect(m_comparisonPane, &ComparisonPane::firstFollowed, this, &MicrographWindow::refreshZoom);
    views->addWidget(m_comparisonPane);
    splitter->addWidget(views);
    splitter->addWidget(buildSidePanel());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setCollapsible(1, false);
    // The pictures take what the side panel leaves.
    const int sideWidth = std::max(kPanelWidth, splitter->widget(1)->minimumWidth());
    splitter->setSizes({width() - sideWidth, sideWidth});
    setCentralWidget(splitter);
    buildStatusLine();
    connect(&m_wholePicture, &QFutureWatcherBase::finished, this, &MicrographWindow::wholePictureDecoded);
    connect(&m_wholePicture, &QFutureWatcherBase::progressValueChanged, this, &MicrographWindow::rowsDecoded);

    buildActions();
    bindView();
    connect(m_measurements, &Measurements::changed, this, &MicrographWindow::refresh);
    connect(m_measurements->undoStack(), &QUndoStack::cleanChanged, this, &MicrographWindow::refreshTitle);
    connect(m_measurements->undoStack(), &QUndoStack::indexChanged, this, [this] {
        // What a correction of the map told of its counts is no longer so once it is undone, or another step made.
        if (!m_correctionMessage.isEmpty() && message() == m_correctionMessage) {
            showMessage({});
        }
        m_correctionMessage.clear();
    });
    connect(m_measurements, &Measurements::grainMapProgress, this, &MicrographWindow::grainMapProgress);
    connect(m_measurements, &Measurements::grainMapBuilt, this, &MicrographWindow::grainMapBuilt);
    if (!picture.isNull()) {
        showPicture(request, picture, false, {});
    }
    m_view->setFocus();
}

MicrographWindow::~MicrographWindow()
{
    m_measurements->undoStack()->disconnect(this);
    m_measurements->disconnect(this);
}

QWidget *MicrographWindow::buildSidePanel()
{
    auto *side = new QWidget(this);
    auto *layout = new QVBoxLayout(side);
    layout->setContentsMargins(4, 0, 0, 0);
    m_info = selectableLabel(side, u"MicrographInfo"_s, u"Увеличение и масштаб"_s);
    layout->addWidget(m_info);
    m_panels = new QTabWidget(side);
    nameControl(m_panels, u"MethodPanels"_s, u"Методы измерения"_s);
    m_panels->setDocumentMode(true);
    m_panels->setUsesScrollButtons(false);
    m_panels->tabBar()->setAccessibleName(u"Методы измерения"_s);
    layout->addWidget(m_panels, 1);
    side->setMinimumWidth(kPanelWidth - 40);
    side->setMaximumWidth(kPanelWidth + 120);

    m_calibration = new CalibrationPanel(m_measurements, m_panels);
    connect(m_calibration, &CalibrationPanel::message, this, &MicrographWindow::showMessage);
    addPanel(m_calibration, u"Масштаб"_s);
    m_lengths = new LengthsPanel(m_measurements, m_panels);
    connect(m_lengths, &LengthsPanel::message, this, &MicrographWindow::showMessage);
    addPanel(m_lengths, u"Длины"_s);
    m_grain = new GrainPanel(m_measurements, m_panels);
    connect(m_grain, &GrainPanel::testPatternAsked, this, &MicrographWindow::addTestPattern);
    connect(m_grain, &GrainPanel::findInterceptsAsked, this, &MicrographWindow::findIntercepts);
    connect(m_grain, &GrainPanel::regionShapeChanged, m_view, &MicrographView::setRegionShape);
    connect(m_grain, &GrainPanel::toolAsked, this, &MicrographWindow::setTool);
    addPanel(m_grain, u"Зерно"_s);
    m_phase = new PhasePanel(m_measurements, m_panels);
    addPanel(m_phase, u"Фазы"_s);
    m_fields = new FieldsPanel(m_measurements, m_panels);
    connect(m_fields, &FieldsPanel::message, this, &MicrographWindow::showMessage);
    addPanel(m_fields, u"Поля"_s);
    m_castIron = new CastIronPanel(m_measurements, m_panels);
    connect(m_castIron, &CastIronPanel::message, this, &MicrographWindow::showMessage);
    addPanel(m_castIron, u"Чугун"_s);
    return side;
}

void MicrographWindow::addPanel(QWidget *panel, const QString &title)
{
    panel->setAccessibleName(title);
    m_panels->addTab(panel, title);
    // Every tab's title seen whole: the side widens to its tab bar, the pictures giving up what it takes.
    QWidget *side = m_panels->parentWidget();
    const int tabs = m_panels->tabBar()->sizeHint().width() + side->layout()->contentsMargins().left() + 2;
    side->setMinimumWidth(std::max(side->minimumWidth(), tabs));
    side->setMaximumWidth(std::max(side->maximumWidth(), side->minimumWidth()));
}

void MicrographWindow::buildStatusLine()
{
    statusBar()->setObjectName(u"MicrographStatus"_s);
    statusBar()->setAccessibleName(u"Сообщения"_s);
    m_cursor = new QLabel(statusBar());
    nameControl(m_cursor, u"CursorStatus"_s, u"Положение указателя и яркость"_s);
    m_zoom = new QLabel(statusBar());
    nameControl(m_zoom, u"ZoomStatus"_s, u"Увеличение на экране"_s);
    m_loading = new QLabel(u"Снимок загружается…"_s, statusBar());
    nameControl(m_loading, u"LoadingStatus"_s, u"Снимок загружается"_s);
    statusBar()->addPermanentWidget(m_cursor);
    statusBar()->addPermanentWidget(m_zoom);
    statusBar()->addPermanentWidget(m_loading);
    m_loading->hide();
}

void MicrographWindow::showPicture(const PictureRequest &request, const MicrographPicture &picture, bool ownPicture,
                                   const StatedScale &fileScale)
{
    m_request = request;
    m_ownPicture = ownPicture;
    m_measurementFile.clear();
    m_castIron->rateWhenShown(!ownPicture && CastIronPanel::ratesOnOpening(request.caption));
    const QString caption = request.caption.trimmed();
    m_magnification = ownPicture ? std::nullopt : magnificationFromCaption(caption);
    m_comparisonPane->setFirstMagnification(m_magnification);
    m_measurements->setPicture(picture.isComplete() ? picture.full() : QImage());
    m_view->setPicture(picture);
    m_calibration->setPicture(request.picture);
    if (const std::optional<double> stated =
            ownPicture ? std::nullopt : calibrationOfPicture(request.picture, request.pageText)) {
        m_measurements->adoptCalibration(stated, kFromPage);
    } else if (const std::optional<SessionCalibration> session = sessionCalibration(request.picture)) {
        m_measurements->adoptCalibration(session->micrometresPerPixel, session->source);
    } else {
        m_measurements->adoptCalibration(fileScale.micrometresPerPixel, fromFile(fileScale));
    }
    m_measurements->adoptCastIronCaption(!ownPicture && CastIronPanel::isCastIronCaption(caption));
    refreshTitle();
    if (ownPicture && !m_measurements->calibration() && !fileScale.problem.isEmpty()) {
        showMessage(u"Масштаб, записанный в файле, не принят (%1). Задайте его: проведите линию вдоль масштабной "
                    "метки (режим «Калибровка») или введите число микрометров в пикселе."_s.arg(fileScale.problem));
    } else if (ownPicture && !m_measurements->calibration()) {
        showMessage(u"Задайте масштаб снимка: проведите линию вдоль его масштабной метки (режим «Калибровка») или "
                    "введите число микрометров в пикселе."_s);
    } else if (!ownPicture && !m_magnification) {
        showMessage(u"В подписи фигуры не указано увеличение (например, х500)."_s);
    } else {
        showMessage({});
    }
}

void MicrographWindow::refreshTitle()
{
    const QString caption = m_request.caption.trimmed();
    const QString title = m_ownPicture ? QFileInfo(m_request.picture.toLocalFile()).fileName()
                                       : (caption.isEmpty() ? u"Микрофотография"_s : caption);
    // The mark of measurements not saved, as editors show it.
    setWindowTitle(m_measurements->isModified() ? title + u" *"_s : title);
    setAccessibleName(u"Микрофотография: "_s + title);
}

void MicrographWindow::buildActions()
{
    auto *fileMenu = menuBar()->addMenu(u"&Файл"_s);
    auto *editMenu = menuBar()->addMenu(u"&Правка"_s);
    auto *viewMenu = menuBar()->addMenu(u"&Вид"_s);
    auto *toolsMenu = menuBar()->addMenu(u"&Инструменты"_s);
    menuBar()->setObjectName(u"MicrographMenu"_s);
    auto *pictureBar = addToolBar(u"Снимок"_s);
    nameControl(pictureBar, u"MicrographToolBar"_s, u"Команды снимка"_s);
    auto *viewBar = addToolBar(u"Вид"_s);
    nameControl(viewBar, u"ZoomToolBar"_s, u"Увеличение"_s);
    // The measuring tools on a row of their own, where all of them show on a screen of 1280 pixels.
    addToolBarBreak();
    auto *toolsBar = addToolBar(u"Инструменты"_s);
    nameControl(toolsBar, u"MeasureToolBar"_s, u"Инструменты измерения"_s);
    const auto add = [this](QMenu *menu, QToolBar *bar, const QString &text, const QString &objectName,
                            const QList<QKeySequence> &keys, auto handler) {
        auto *action = new QAction(text, this);
        action->setObjectName(objectName);
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
            action->setToolTip(text + u" ("_s + keys.first().toString(QKeySequence::NativeText) + u')');
        }
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        menu->addAction(action);
        addAction(action);
        if (bar != nullptr) {
            bar->addAction(action);
            if (QWidget *button = bar->widgetForAction(action)) {
                button->setFocusPolicy(Qt::TabFocus);
                button->setAccessibleName(text);
            }
        }
        return action;
    };
    add(fileMenu, pictureBar, u"Открыть снимок…"_s, u"OpenPicture"_s, QKeySequence::keyBindings(QKeySequence::Open),
        [this] { chooseOwnPicture(); });
    add(fileMenu, nullptr, u"Открыть измерения…"_s, u"OpenMeasurements"_s,
        {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_O)}, [this] { chooseMeasurementsToOpen(); });
    add(fileMenu, pictureBar, u"Сохранить измерения…"_s, u"SaveMeasurements"_s,
        QKeySequence::keyBindings(QKeySequence::Save), [this] { saveMeasurementsWithDialog(); });
    fileMenu->addSeparator();
    add(fileMenu, pictureBar, u"Отчет…"_s, u"SaveFigure"_s, {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_S)},
        [this] { saveWithDialog(); });
    add(fileMenu, nullptr, u"Предварительный просмотр…"_s, u"PreviewFigure"_s, {}, [this] { previewWithDialog(); });
    add(fileMenu, pictureBar, u"Печать…"_s, u"PrintFigure"_s, QKeySequence::keyBindings(QKeySequence::Print),
        [this] { printWithDialog(); });
    fileMenu->addSeparator();
    add(fileMenu, nullptr, u"Закрыть"_s, u"CloseWindow"_s, QKeySequence::keyBindings(QKeySequence::Close),
        [this] { close(); });

    QAction *undo = m_measurements->undoStack()->createUndoAction(this, u"Отменить"_s);
    undo->setObjectName(u"Undo"_s);
    undo->setShortcuts(QKeySequence::keyBindings(QKeySequence::Undo));
    QAction *redo = m_measurements->undoStack()->createRedoAction(this, u"Повторить"_s);
    redo->setObjectName(u"Redo"_s);
    redo->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
    for (QAction *action : {undo, redo}) {
        action->setShortcutContext(Qt::WindowShortcut);
        editMenu->addAction(action);
        addAction(action);
    }
    editMenu->addSeparator();
    add(editMenu, pictureBar, u"Копировать список"_s, u"CopyAction"_s, QKeySequence::keyBindings(QKeySequence::Copy),
        [this] { copyMeasurements(); });
    add(editMenu, nullptr, u"Копировать таблицу полей"_s, u"CopyFieldsAction"_s, {}, [this] { m_fields->copy(); });
    add(toolsMenu, pictureBar, u"Сравнить с эталоном…"_s, u"CompareAction"_s, {}, [this] { chooseComparison(); });
    toolsMenu->addSeparator();

    // A plus typed on the main keys comes with Shift, or as the = key without it.
    QList<QKeySequence> zoomIn = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    zoomIn.append({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(viewMenu, viewBar, u"Увеличить"_s, u"ZoomIn"_s, zoomIn, [this] { m_view->zoomStep(1); });
    add(viewMenu, viewBar, u"Уменьшить"_s, u"ZoomOut"_s, QKeySequence::keyBindings(QKeySequence::ZoomOut),
        [this] { m_view->zoomStep(-1); });
    add(viewMenu, viewBar, u"По размеру окна"_s, u"FitToWindow"_s, {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { m_view->fitToView(); });
    add(viewMenu, viewBar, u"1:1"_s, u"ActualSize"_s, {QKeySequence(Qt::CTRL | Qt::Key_1)},
        [this] { m_view->actualSize(); });

    auto *group = new QActionGroup(this);
    const struct
    {
        QString text;
        QString objectName;
        QKeySequence keys;
        MicrographView::Tool tool;
        // The grain map's corrections are in the menu and on the grain panel's buttons, not on the bar.
        bool onBar = true;
    } tools[] = {
        {u"Сдвиг"_s, u"ToolPan"_s, QKeySequence(Qt::Key_H), MicrographView::Tool::Pan},
        {u"Измерить"_s, u"ToolMeasure"_s, QKeySequence(Qt::Key_L), MicrographView::Tool::Measure},
        {u"Секущая"_s, u"ToolTestLine"_s, QKeySequence(Qt::Key_T), MicrographView::Tool::TestLine},
        {u"Пересечение"_s, u"ToolIntercept"_s, QKeySequence(Qt::Key_I), MicrographView::Tool::Intercept},
        {u"Калибровка"_s, u"ToolCalibrate"_s, QKeySequence(Qt::Key_K), MicrographView::Tool::Calibrate},
        {u"Область"_s, u"ToolRegion"_s, QKeySequence(Qt::Key_R), MicrographView::Tool::Region},
        {u"Зерна"_s, u"ToolGrains"_s, QKeySequence(Qt::Key_G), MicrographView::Tool::Grains},
        {u"Точки"_s, u"ToolPoints"_s, QKeySequence(Qt::Key_P), MicrographView::Tool::Points},
        {u"Включения"_s, u"ToolParticles"_s, QKeySequence(Qt::Key_V), MicrographView::Tool::Particles},
        {u"Разделить"_s, u"ToolPartParticles"_s, QKeySequence(Qt::Key_D), MicrographView::Tool::PartParticles},
        {u"Провести границу"_s, u"ToolMapBoundary"_s, QKeySequence(Qt::Key_B), MicrographView::Tool::MapBoundary,
         false},
        {u"Стереть границу"_s, u"ToolMapErase"_s, QKeySequence(Qt::Key_E), MicrographView::Tool::MapErase, false},
        {u"Исключить область"_s, u"ToolMapLeaveOut"_s, QKeySequence(Qt::Key_X), MicrographView::Tool::MapLeaveOut,
         false},
        {u"Вернуть исключенное"_s, u"ToolMapPutBack"_s, QKeySequence(Qt::Key_U), MicrographView::Tool::MapPutBack,
         false},
    };
    for (const auto &tool : tools) {
        const MicrographView::Tool which = tool.tool;
        QAction *action = add(toolsMenu, tool.onBar ? toolsBar : nullptr, tool.text, tool.objectName, {tool.keys},
                              [this, which] { setTool(which); });
        action->setCheckable(true);
        action->setChecked(which == MicrographView::Tool::Pan);
        group->addAction(action);
        m_toolActions.append(action);
    }
}

void MicrographWindow::bindView()
{
    connect(m_view, &MicrographView::lineDrawn, this, &MicrographWindow::lineDrawn);
    connect(m_view, &MicrographView::strokeDrawn, this, &MicrographWindow::correctGrainMap);
    connect(m_view, &MicrographView::pointClicked, this, &MicrographWindow::pointClicked);
    connect(m_view, &MicrographView::cursorMoved, this, &MicrographWindow::cursorMoved);
    connect(m_view, &MicrographView::viewportChanged, this, &MicrographWindow::refreshZoom);
}

QString MicrographWindow::message() const
{
    return statusBar()->currentMessage();
}

void MicrographWindow::showMessage(const QString &text)
{
    if (text.isEmpty()) {
        statusBar()->clearMessage();
        return;
    }
    statusBar()->showMessage(text);
    // Told to a screen reader as it is shown: a refusal or a hint matters most when it is new.
    statusBar()->setAccessibleDescription(text);
    QAccessibleEvent event(statusBar(), QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

QString MicrographWindow::cursorText() const
{
    return m_cursor->text();
}

QString MicrographWindow::zoomText() const
{
    return m_zoom->text();
}

void MicrographWindow::cursorMoved(std::optional<QPointF> picturePoint)
{
    if (!picturePoint) {
        m_cursor->clear();
        return;
    }
    const QPoint pixel(int(picturePoint->x()), int(picturePoint->y()));
    QString text = u"x %1, y %2 пикс."_s.arg(pixel.x()).arg(pixel.y());
    if (const std::optional<double> calibration = m_measurements->calibration()) {
        text += u" (%1; %2 мкм)"_s.arg(russianNumber(picturePoint->x() * *calibration, 1),
                                       russianNumber(picturePoint->y() * *calibration, 1));
    }
    if (m_view->picture().isComplete() && m_view->picture().full().valid(pixel)) {
        text += u"; яркость %1"_s.arg(qGray(m_view->picture().full().pixel(pixel)));
    }
    m_cursor->setText(text);
}

void MicrographWindow::refreshZoom()
{
    m_zoom->setText(u"Масштаб экрана %1 %"_s.arg(russianNumber(m_view->viewport().scale() * 100.0, 0)));
}

void MicrographWindow::setTool(MicrographView::Tool tool)
{
    m_view->setTool(tool);
    for (QAction *action : std::as_const(m_toolActions)) {
        action->setChecked(m_toolActions.indexOf(action) == int(tool));
    }
    // The panel of the method the tool belongs to comes forward.
    switch (tool) {
    case MicrographView::Tool::Calibrate:
        m_panels->setCurrentWidget(m_calibration);
        break;
    case MicrographView::Tool::Measure:
        m_panels->setCurrentWidget(m_lengths);
        break;
    case MicrographView::Tool::TestLine:
    case MicrographView::Tool::Intercept:
    case MicrographView::Tool::Region:
    case MicrographView::Tool::Grains:
    case MicrographView::Tool::MapBoundary:
    case MicrographView::Tool::MapErase:
    case MicrographView::Tool::MapLeaveOut:
    case MicrographView::Tool::MapPutBack:
        m_panels->setCurrentWidget(m_grain);
        break;
    case MicrographView::Tool::Points:
        m_panels->setCurrentWidget(m_phase);
        break;
    case MicrographView::Tool::Particles:
    case MicrographView::Tool::PartParticles:
        m_panels->setCurrentWidget(m_castIron);
        break;
    case MicrographView::Tool::Pan:
        break;
    }
    m_grain->showTool(tool);
    const bool mapTool = tool == MicrographView::Tool::MapBoundary || tool == MicrographView::Tool::MapErase ||
                         tool == MicrographView::Tool::MapLeaveOut || tool == MicrographView::Tool::MapPutBack;
    if (mapTool && !m_measurements->isGrainMapShown()) {
        // What is corrected is seen.
        m_measurements->setGrainMapShown(true);
    }
    if (mapTool && m_measurements->grainMap().isNull() && !m_measurements->isGrainMapBuilding()) {
        showMessage(u"Карта зерен для этого снимка не строится: исправлять нечего."_s);
    } else if (tool == MicrographView::Tool::MapBoundary) {
        showMessage(
            u"Проведите недостающую границу мышью от границы до границы, следуя ее изгибам: зерно станет двумя. "
            u"С нажатой Shift граница пойдет прямой."_s);
    } else if (tool == MicrographView::Tool::MapErase) {
        showMessage(u"Щелкните по ложной границе или проведите по ней мышью: зерна по обе стороны станут одним. "
                    u"С нажатой Shift — прямой линией."_s);
    } else if (tool == MicrographView::Tool::MapLeaveOut) {
        showMessage(u"Обведите прямоугольником то, что не относится к зернам (включение, царапину, надпись)."_s);
    } else if (tool == MicrographView::Tool::MapPutBack) {
        showMessage(u"Щелкните по исключенному (оранжевому), чтобы вернуть его."_s);
    } else if (tool == MicrographView::Tool::Intercept && m_measurements->overlay().testLines.isEmpty()) {
        showMessage(u"Сначала наложите сетку секущих или проведите секущие: пересечения отмечают на них."_s);
    } else if (tool == MicrographView::Tool::Calibrate) {
        showMessage(
            u"Проведите линию вдоль масштабной метки снимка, введите ее длину и нажмите «Применить калибровку»."_s);
    } else {
        showMessage({});
    }
}

void MicrographWindow::lineDrawn(MicrographView::Tool tool, const QLineF &line)
{
    if (tool == MicrographView::Tool::MapBoundary || tool == MicrographView::Tool::MapErase ||
        tool == MicrographView::Tool::MapLeaveOut || tool == MicrographView::Tool::MapPutBack) {
        correctGrainMap(tool, QPolygonF(QList<QPointF>{line.p1(), line.p2()}));
        return;
    }
    if (tool == MicrographView::Tool::PartParticles) {
        m_castIron->partAlong(line);
        return;
    }
    if (tool == MicrographView::Tool::Calibrate) {
        m_measurements->setCalibrationLine(line);
        showMessage(u"Линия калибровки: %1 пикс. Введите длину метки и нажмите «Применить калибровку»."_s.arg(
            russianNumber(line.length(), 1)));
        m_panels->setCurrentWidget(m_calibration);
        m_calibration->askBarLength();
        return;
    }
    if (line.length() < 1.0) {
        showMessage(u"Линия слишком коротка: протяните ее мышью с нажатой кнопкой."_s);
        return;
    }
    if (tool == MicrographView::Tool::Region) {
        const QRectF bounds = QRectF(line.p1(), line.p2()).normalized();
        if (bounds.width() < 8.0 || bounds.height() < 8.0) {
            showMessage(u"Область слишком мала: обведите несколько десятков зерен."_s);
            return;
        }
        showMessage({});
        m_measurements->setRegion({m_grain->regionShape(), bounds});
        setTool(MicrographView::Tool::Grains);
        return;
    }
    showMessage({});
    if (tool == MicrographView::Tool::Measure) {
        m_measurements->addLength(line);
        m_lengths->selectLast();
    } else if (tool == MicrographView::Tool::TestLine) {
        m_measurements->addTestLine(line);
    }
}

void MicrographWindow::correctGrainMap(MicrographView::Tool tool, const QPolygonF &stroke)
{
    if (stroke.isEmpty()) {
        return;
    }
    const QLineF line(stroke.constFirst(), stroke.constLast());
    double length = 0.0;
    for (qsizetype k = 1; k < stroke.size(); ++k) {
        length += QLineF(stroke.at(k - 1), stroke.at(k)).length();
    }
    if (m_measurements->grainMap().isNull()) {
        showMessage(m_measurements->isGrainMapBuilding()
                        ? u"Карта зерен еще строится: исправьте ее, когда она появится."_s
                        : u"Карта зерен для этого снимка не строится: исправлять нечего."_s);
        return;
    }
    using Kind = GrainMapCorrection::Kind;
    Kind kind = Kind::DrawBoundary;
    QString refused;
    switch (tool) {
    case MicrographView::Tool::MapErase:
        kind = Kind::EraseBoundary;
        refused = u"Здесь нет границы между двумя зернами: щелкните по самой границе."_s;
        break;
    case MicrographView::Tool::MapLeaveOut:
        kind = Kind::LeaveOut;
        if (std::abs(line.dx()) < 2.0 || std::abs(line.dy()) < 2.0) {
            showMessage(u"Область слишком мала: обведите ее прямоугольником, протянув мышь с нажатой кнопкой."_s);
            return;
        }
        refused = u"Здесь уже все исключено."_s;
        break;
    case MicrographView::Tool::MapPutBack:
        kind = Kind::PutBack;
        refused = u"Здесь нет исключенного: щелкните по оранжевому."_s;
        break;
    default:
        if (length < 2.0) {
            showMessage(u"Проведите границу мышью с нажатой кнопкой, от границы до границы."_s);
            return;
        }
        refused = u"Граница здесь уже есть."_s;
        break;
    }
    if (!m_measurements->correctGrainMap({kind, kind == Kind::LeaveOut ? QPolygonF({line.p1(), line.p2()}) : stroke})) {
        showMessage(refused);
        return;
    }
    const QString done[] = {u"Граница проведена"_s, u"Граница стерта"_s, u"Область исключена"_s,
                            u"Исключенное возвращено"_s};
    QString text = u"%1: зерен на карте %2"_s.arg(done[int(kind)]).arg(grainsOnMap(m_measurements->grainMap()));
    if (m_measurements->overlay().region) {
        text += u", в области подсчета %1 целых и %2 пересеченных"_s.arg(m_measurements->overlay().grainsInside.size())
                    .arg(m_measurements->overlay().grainsCut.size());
    }
    if (!m_measurements->overlay().testLines.isEmpty()) {
        text += u", пересечений %1"_s.arg(interceptCount(m_measurements->grainSize().counted()));
    }
    showMessage(text + u" (Ctrl+Z отменит)."_s);
    m_correctionMessage = message();
}

void MicrographWindow::grainMapProgress(int percent)
{
    // The picture's own decoding, when under way, keeps the line.
    if (isLoading()) {
        return;
    }
    m_loading->setText(u"Карта зерен строится… %1 %"_s.arg(percent));
    m_loading->setAccessibleName(u"Карта зерен строится"_s);
    m_loading->show();
}

void MicrographWindow::grainMapBuilt()
{
    if (isLoading()) {
        return;
    }
    m_loading->hide();
    m_loading->setAccessibleName(u"Снимок загружается"_s);
    if (m_measurements->grainMap().isNull()) {
        return;
    }
    if (m_measurements->overlay().testLines.isEmpty() && !m_measurements->overlay().region) {
        showMessage(u"Карта зерен построена: зерен на ней %1."_s.arg(grainsOnMap(m_measurements->grainMap())));
    } else {
        showMessage(u"Карта зерен построена: пересечения и зерна области сосчитаны по ней."_s);
    }
}

void MicrographWindow::pointClicked(MicrographView::Tool tool, const QPointF &point)
{
    if (tool == MicrographView::Tool::Particles) {
        if (!m_castIron->toggleParticleAt(point)) {
            showMessage(u"Здесь нет включения графита: щелкните по включению после «Оценить графит»."_s);
        }
        return;
    }
    const double reach = kInterceptReach / m_view->viewport().scale();
    if (tool == MicrographView::Tool::Intercept) {
        // A click on a mark takes it back, automatic or not, before it counts.
        if (m_measurements->removeInterceptNear(point, reach)) {
            showMessage(u"Пересечение убрано (Ctrl+Z вернет его)."_s);
        } else {
            interceptClicked(point);
        }
    } else if (tool == MicrographView::Tool::Grains) {
        m_measurements->correctGrain(point, reach);
    } else if (tool == MicrographView::Tool::Points) {
        m_measurements->flipPointNear(point, reach);
    }
}

void MicrographWindow::interceptClicked(const QPointF &point)
{
    const Viewport &viewport = m_view->viewport();
    double best = kInterceptReach;
    std::optional<QPointF> snapped;
    for (const QLineF &line : m_measurements->overlay().testLines) {
        const QPointF onLine = nearestOnLine(line, point);
        const double distance = QLineF(viewport.toView(onLine), viewport.toView(point)).length();
        if (distance <= best) {
            best = distance;
            snapped = onLine;
        }
    }
    if (!snapped) {
        showMessage(u"Щелкните на секущей там, где она пересекает границу зерна."_s);
        return;
    }
    m_measurements->addIntercept(*snapped);
    showMessage(u"Пересечение добавлено: %1 (Ctrl+Z отменит)."_s.arg(m_measurements->overlay().intercepts.size()));
}

bool MicrographWindow::applyCalibration()
{
    return m_calibration->applyDrawn();
}

bool MicrographWindow::applyTypedCalibration()
{
    return m_calibration->applyTyped();
}

void MicrographWindow::refresh()
{
    refreshInfo();
    refreshTitle();
}

void MicrographWindow::refreshInfo()
{
    QStringList lines;
    if (m_ownPicture) {
        lines.append(u"Свой снимок: увеличение неизвестно"_s);
    } else {
        lines.append(m_magnification ? u"Увеличение: "_s + magnificationLabel(*m_magnification) + u" (по подписи)"_s
                                     : u"Увеличение: в подписи не указано"_s);
    }
    const QSize size = m_view->picture().size();
    lines.append(u"Снимок: %1 × %2 пикс."_s.arg(size.width()).arg(size.height()));
    if (const std::optional<double> calibration = m_measurements->calibration()) {
        lines.append(u"Масштаб: %1 (%2)"_s.arg(pixelScaleLabel(*calibration), m_measurements->calibrationSource()));
    } else {
        lines.append(u"Масштаб не задан: откалибруйте снимок по его масштабной метке (режим «Калибровка»)."_s);
    }
    showResult(m_info, lines.join(u'\n'));
}

QString MicrographWindow::measurementsText() const
{
    return m_measurements->lengthsText();
}

void MicrographWindow::removeSelectedLength()
{
    m_lengths->removeSelected();
}

void MicrographWindow::copyMeasurements()
{
    m_lengths->copy();
}

void MicrographWindow::addTestPattern()
{
    m_measurements->addTestPattern(m_view->picture().size());
    setTool(MicrographView::Tool::Intercept);
}

void MicrographWindow::findIntercepts()
{
    // The pattern laid for them and the intercepts found are one step to undo.
    m_measurements->undoStack()->beginMacro(u"автоматические пересечения"_s);
    if (m_measurements->overlay().testLines.isEmpty()) {
        m_measurements->addTestPattern(m_view->picture().size());
    }
    const bool found = m_measurements->findIntercepts();
    m_measurements->undoStack()->endMacro();
    setTool(MicrographView::Tool::Intercept);
    if (!found) {
        showMessage(u"Карта зерен строится: пересечения будут найдены по ее границам, как только она появится."_s);
        return;
    }
    const MicrographOverlay &overlay = m_measurements->overlay();
    if (!overlay.triplePoints.isEmpty()) {
        showMessage(
            u"Найдено пересечений: %1, из них тройных точек %2 (каждая считается за 1½). Щелчок по отметке "
            "убирает ее, щелчок на секущей добавляет."_s.arg(overlay.intercepts.size() + overlay.triplePoints.size())
                .arg(overlay.triplePoints.size()));
        return;
    }
    showMessage(u"Найдено пересечений: %1. Щелчок по отметке убирает ее, щелчок на секущей добавляет."_s.arg(
        overlay.intercepts.size()));
}

void MicrographWindow::clearGrainSize()
{
    m_measurements->clearGrainSize();
}

InterceptResult MicrographWindow::grainSize() const
{
    return m_measurements->grainSize();
}

bool MicrographWindow::openPicture(const QString &file)
{
    if (MeasurementFile::isMeasurementFile(file)) {
        return openMeasurements(file);
    }
    try {
        // A picture that cannot be read changes nothing and asks nothing.
        const FirstLook first = firstLook(file);
        if (!maySet()) {
            return false;
        }
        const PictureRequest request{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), {}, {}};
        if (!first.picture.isComplete() && m_view->picture().isComplete()) {
            m_waitingToReplace.emplace(request, first.scale);
            decodeWholeInBackground(file);
            return true;
        }
        m_waitingToReplace.reset();
        m_comparisonPane->closeComparison();
        showPicture(request, first.picture, true, first.scale);
        decodeWholeInBackground(file);
        return true;
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
}

bool MicrographWindow::maySet()
{
    if (!m_measurements->isModified()) {
        return true;
    }
    QMessageBox question(QMessageBox::Question, u"Микрофотография"_s, u"Сохранить измерения?"_s, QMessageBox::NoButton,
                         this);
    question.setObjectName(u"SaveQuestion"_s);
    question.setInformativeText(u"Отметки, калибровка и поля снимка «%1» еще не сохранены."_s.arg(
        QFileInfo(m_request.picture.toLocalFile()).fileName()));
    QPushButton *save = question.addButton(u"Сохранить"_s, QMessageBox::AcceptRole);
    QPushButton *discard = question.addButton(u"Не сохранять"_s, QMessageBox::DestructiveRole);
    QPushButton *cancel = question.addButton(u"Отмена"_s, QMessageBox::RejectRole);
    question.setDefaultButton(save);
    question.setEscapeButton(cancel);
    question.exec();
    if (question.clickedButton() == save) {
        return saveMeasurementsWithDialog();
    }
    return question.clickedButton() == discard;
}

void MicrographWindow::closeEvent(QCloseEvent *event)
{
    if (!m_closingUnasked && !maySet()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

bool MicrographWindow::closeAll(QWidget *parent)
{
    const QList<MicrographWindow *> windows = parent->findChildren<MicrographWindow *>(Qt::FindDirectChildrenOnly);
    for (MicrographWindow *window : windows) {
        if (window->isVisible() && !window->close()) {
            return false;
        }
    }
    return true;
}

bool MicrographWindow::saveMeasurements(const QString &file)
{
    if (isLoading()) {
        showMessage(u"Подождите, пока снимок загрузится целиком."_s);
        return false;
    }
    const QString picture = m_request.picture.toLocalFile();
    MeasurementFile saved;
    saved.picturePath = QFileInfo(picture).absoluteFilePath();
    saved.pictureSha256 = MeasurementFile::checksum(picture);
    saved.caption = m_ownPicture ? QString() : m_request.caption;
    saved.state = m_measurements->state();
    try {
        saved.save(file);
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
    m_measurements->markSaved();
    m_measurementFile = file;
    refreshTitle();
    showMessage(u"Измерения сохранены в файл «%1»."_s.arg(QFileInfo(file).fileName()));
    return true;
}

bool MicrographWindow::saveMeasurementsWithDialog()
{
    const QString offered =
        m_measurementFile.isEmpty()
            ? QFileInfo(m_request.picture.toLocalFile()).completeBaseName() + u'.' + MeasurementFile::kSuffix
            : m_measurementFile;
    const QString file = QFileDialog::getSaveFileName(this, u"Сохранить измерения"_s, offered, measurementFilter());
    return !file.isEmpty() && saveMeasurements(file);
}

bool MicrographWindow::openMeasurements(const QString &file)
{
    MeasurementFile saved;
    try {
        saved = MeasurementFile::load(file);
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
    const QString picture = saved.pictureBeside(file);
    try {
        const FirstLook first = firstLook(picture);
        if (!maySet()) {
            return false;
        }
        m_comparisonPane->closeComparison();
        showPicture({QUrl::fromLocalFile(QFileInfo(picture).absoluteFilePath()), saved.caption, {}}, first.picture,
                    saved.caption.isEmpty(), first.scale);
        adoptMeasurements(saved, file, picture);
        decodeWholeInBackground(picture);
        return true;
    } catch (const AtlasError &error) {
        showMessage(u"Снимок измерений не открылся: "_s + error.message());
        return false;
    }
}

void MicrographWindow::adoptMeasurements(const MeasurementFile &saved, const QString &file, const QString &picture)
{
    // The file says what was rated on the picture: a figure of graphite is not rated again over it.
    m_castIron->rateWhenShown(false);
    m_measurements->open(saved.state);
    m_measurementFile = file;
    refreshTitle();
    if (!saved.pictureSha256.isEmpty() && MeasurementFile::checksum(picture) != saved.pictureSha256) {
        showMessage(u"Снимок «%1» изменился после того, как измерения были сохранены: отметки могут не совпадать с "
                    "ним."_s.arg(QFileInfo(picture).fileName()));
    } else {
        showMessage(u"Измерения открыты из файла «%1»."_s.arg(QFileInfo(file).fileName()));
    }
}

void MicrographWindow::chooseMeasurementsToOpen()
{
    const QString file = QFileDialog::getOpenFileName(this, u"Открыть измерения"_s, {}, measurementFilter());
    if (!file.isEmpty()) {
        openMeasurements(file);
    }
}

void MicrographWindow::decodeWholeInBackground(const QString &file)
{
    // A picture shown whole ends the wait for any other.
    const bool loading = !m_view->picture().isComplete() || m_waitingToReplace;
    m_loadingFile = loading ? file : QString();
    m_loading->setVisible(loading);
    setPixelWorkEnabled(!loading);
    if (loading) {
        m_loading->setText(u"Снимок загружается…"_s);
        auto rowsSoFar = std::make_shared<RowsSoFar>();
        m_rowsSoFar = rowsSoFar;
        // A watcher given a new future forgets the old one: only the picture on show comes in.
        m_wholePicture.setFuture(
            QtConcurrent::run(DecodedPicture::threadPool(), [file, rowsSoFar](QPromise<DecodedPicture> &promise) {
                promise.setProgressRange(0, 100);
                promise.addResult(DecodedPicture::decode(file, [&](const MicrographPicture &soFar, int percent) {
                    rowsSoFar->put(soFar);
                    promise.setProgressValue(percent);
                }));
            }));
    }
}

void MicrographWindow::wholePictureDecoded()
{
    if (m_loadingFile.isEmpty() || m_wholePicture.future().resultCount() == 0) {
        return;
    }
    m_loadingFile.clear();
    const DecodedPicture decoded = m_wholePicture.result();
    const std::optional<std::pair<PictureRequest, StatedScale>> replacing = std::exchange(m_waitingToReplace, {});
    m_loading->hide();
    setPixelWorkEnabled(true);
    if (!decoded.error.isEmpty()) {
        // The header read, the data did not. A window that had a whole picture, or fields of view, keeps them; a
        // window opened over this picture alone does not stay half-open over a picture that cannot be measured.
        const bool keep = replacing || !m_measurements->fields().isEmpty();
        auto *box = new QMessageBox(QMessageBox::Warning, u"Микрофотография"_s, decoded.error, QMessageBox::Ok,
                                    keep ? this : parentWidget());
        box->setObjectName(u"PictureFailed"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        if (!keep) {
            m_closingUnasked = true;
            close();
        }
        // Over a picture still not whole, the fields stay, and no pixel work starts on the copy.
        setPixelWorkEnabled(replacing.has_value());
        return;
    }
    if (replacing) {
        m_comparisonPane->closeComparison();
        showPicture(replacing->first, decoded.picture, true, replacing->second);
        return;
    }
    if (decoded.picture.size() == m_view->picture().size()) {
        m_view->fillInPicture(decoded.picture);
        m_measurements->fillInPicture(decoded.picture.full());
    } else {
        // The file was written over meanwhile: the marks would no longer fit it.
        m_measurements->setPicture(decoded.picture.full());
        m_view->setPicture(decoded.picture);
    }
}

void MicrographWindow::rowsDecoded(int percent)
{
    if (m_loadingFile.isEmpty()) {
        return;
    }
    // The watcher also reports the decode's start, before any rows.
    const std::optional<MicrographPicture> soFar = m_rowsSoFar->take();
    if (soFar && (m_waitingToReplace || soFar->size() == m_view->picture().size())) {
        // A picture waiting to replace the one on show only tells how far it has come.
        if (!m_waitingToReplace) {
            m_view->fillInPicture(*soFar);
        }
        m_loading->setText(u"Снимок загружается… %1 %"_s.arg(percent));
    }
}

void MicrographWindow::setPixelWorkEnabled(bool enabled)
{
    m_grain->setPixelWorkEnabled(enabled);
    m_phase->setPixelWorkEnabled(enabled);
    for (const QString &action :
         {u"ToolRegion"_s, u"SaveFigure"_s, u"PrintFigure"_s, u"PreviewFigure"_s, u"SaveMeasurements"_s}) {
        findChild<QAction *>(action)->setEnabled(enabled);
    }
    if (!enabled && m_view->tool() == MicrographView::Tool::Region) {
        m_view->setTool(MicrographView::Tool::Pan);
        m_toolActions.constFirst()->setChecked(true);
    }
}

void MicrographWindow::chooseOwnPicture()
{
    QStringList patterns;
    for (const QByteArray &kind : QImageReader::supportedImageFormats()) {
        patterns.append(u"*."_s + QString::fromLatin1(kind));
    }
    const QString file =
        QFileDialog::getOpenFileName(this, u"Открыть снимок"_s, {}, u"Снимки (%1)"_s.arg(patterns.join(u' ')));
    if (!file.isEmpty()) {
        openPicture(file);
    }
}

std::optional<QString> MicrographWindow::droppedFile(const QMimeData *mime)
{
    if (const std::optional<QString> file = droppedMeasurementFile(mime)) {
        return file;
    }
    return droppedPictureFile(mime);
}

void MicrographWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MicrographWindow::dropEvent(QDropEvent *event)
{
    // A measurement file opens with its picture; a picture opens alone.
    if (const std::optional<QString> file = droppedFile(event->mimeData())) {
        event->acceptProposedAction();
        openPicture(*file);
    }
}

void MicrographWindow::chooseComparison()
{
    if (!m_catalog) {
        showMessage(u"Список фигур атласа недоступен."_s);
        return;
    }
    QList<FigureChoice> figures;
    try {
        figures = m_catalog();
    } catch (const AtlasError &error) {
        showMessage(u"Список фигур атласа недоступен: "_s + error.message());
        return;
    }
    FigureChooser chooser(figures, this);
    if (chooser.exec() != QDialog::Accepted || chooser.chosenPage().isEmpty()) {
        return;
    }
    compareWith(chooser.chosenPage());
}

void MicrographWindow::compareWith(const QString &pageFile)
{
    try {
        m_comparisonPane->compareWith(pageFile);
        showMessage({});
    } catch (const AtlasError &error) {
        showMessage(error.message());
    }
}

void MicrographWindow::closeComparison()
{
    m_comparisonPane->closeComparison();
}

void MicrographWindow::setLinked(bool linked)
{
    m_comparisonPane->setLinked(linked);
}

MicrographView *MicrographWindow::secondView() const
{
    return m_comparisonPane->view();
}

QString MicrographWindow::comparisonText() const
{
    return m_comparisonPane->comparisonText();
}

MicrographReport MicrographWindow::report() const
{
    const QString caption = m_request.caption.trimmed();
    const QString title = m_ownPicture ? QFileInfo(m_request.picture.toLocalFile()).fileName()
                                       : (caption.isEmpty() ? u"Микрофотография"_s : caption);
    return MicrographReport(title, m_magnification, m_view->picture(), *m_measurements);
}

QString MicrographWindow::reportFileName(const QString &suffix) const
{
    return QFileInfo(m_request.picture.toLocalFile()).completeBaseName() + u" — "_s + report().methodName() + u'.' +
           suffix;
}

QImage MicrographWindow::composeFigure() const
{
    return report().compose();
}

void MicrographWindow::saveFigure(const QString &file) const
{
    report().save(file);
}

void MicrographWindow::printFigure(QPrinter *printer) const
{
    report().print(printer);
}

void MicrographWindow::saveWithDialog()
{
    ReportHeaderDialog header(this);
    if (header.exec() != QDialog::Accepted) {
        return;
    }
    const QString pdf = u"Отчет PDF (*.pdf)"_s;
    const QString png = u"Рисунок PNG (*.png)"_s;
    QString filter = pdf;
    QString file = QFileDialog::getSaveFileName(this, u"Сохранить отчет"_s, reportFileName(u"pdf"_s),
                                                pdf + u";;"_s + png, &filter);
    if (file.isEmpty()) {
        return;
    }
    // The kind chosen in the dialog wins over the suffix offered with the name.
    const QString suffix = filter == png ? u"png"_s : u"pdf"_s;
    if (QFileInfo(file).suffix().compare(suffix, Qt::CaseInsensitive) != 0) {
        const QFileInfo named(file);
        file = named.dir().filePath((named.suffix().compare(u"pdf"_s, Qt::CaseInsensitive) == 0 ||
                                             named.suffix().compare(u"png"_s, Qt::CaseInsensitive) == 0
                                         ? named.completeBaseName()
                                         : named.fileName()) +
                                    u'.' + suffix);
    }
    try {
        saveFigure(file);
        showMessage(u"Отчет сохранен в файл «%1»."_s.arg(QFileInfo(file).fileName()));
    } catch (const AtlasError &error) {
        showMessage(error.message());
    }
}

void MicrographWindow::printWithDialog()
{
    ReportHeaderDialog header(this);
    if (header.exec() != QDialog::Accepted) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) {
        printFigure(&printer);
    }
}

void MicrographWindow::previewWithDialog()
{
    ReportHeaderDialog header(this);
    if (header.exec() != QDialog::Accepted) {
        return;
    }
    QPrinter printer(QPrinter::HighResolution);
    QPrintPreviewDialog preview(&printer, this);
    preview.setWindowTitle(u"Предварительный просмотр отчета"_s);
    connect(&preview, &QPrintPreviewDialog::paintRequested, this, &MicrographWindow::printFigure);
    preview.exec();
}

} // namespace tevrolan
