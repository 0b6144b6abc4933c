#include "viewer/micrograph/MicrographWindow.h"

#include "viewer/micrograph/PanelWidgets.h"
#include "viewer/micrograph/PictureChoice.h"

#include "content/AtlasError.h"
#include "measure/Calibration.h"
#include "measure/Magnification.h"
#include "measure/ResultWarnings.h"
#include "viewer/DroppedPicture.h"
#include "viewer/micrograph/CountingPanel.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/GrainMapPanel.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographReport.h"
#include "viewer/micrograph/SpecimenFile.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImageReader>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPrintDialog>
#include <QPrinter>
#include <QPromise>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QSplitter>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Calibrations made by drawing along a scale bar or typed, by picture, for as
// long as the program runs; nothing of them is written anywhere.
QHash<QUrl, double> &sessionCalibrations()
{
    static QHash<QUrl, double> calibrations;
    return calibrations;
}

const QString kFromPage = u"по странице атласа"_s;
const QString kFromSession = u"по масштабной метке, проведенной в этом сеансе"_s;
const QString kTyped = u"введен вручную"_s;
const QString kFromFile = u"по разрешению, записанному в файле"_s;

// A click this near a test line (in screen pixels) marks an intercept on it.
constexpr double kInterceptReach = 12.0;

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
    std::optional<double> calibration;
};

FirstLook firstLook(const QString &file)
{
    if (const std::optional<SpecimenFile::Preview> preview = SpecimenFile::readPreview(file)) {
        return {MicrographPicture(preview->image, preview->fullSize, preview->factor), preview->micrometresPerPixel};
    }
    const SpecimenFile specimen = SpecimenFile::read(file);
    return {MicrographPicture(specimen.image), specimen.micrometresPerPixel};
}

void placeAndShow(MicrographWindow *window, QWidget *parent)
{
    // On the screen of the window it was asked from, centred and inside it.
    if (const QScreen *screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen()) {
        const QRect available = screen->availableGeometry();
        window->resize(window->size().boundedTo(available.size() * 0.9));
        QRect frame(QPoint(), window->size());
        frame.moveCenter(available.center());
        window->move(frame.topLeft());
    }
    window->show();
    window->activateWindow();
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
    const FirstLook first = firstLook(file);
    const PictureRequest request{QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), {}, {}};
    auto *window = new MicrographWindow(request, MicrographPicture(), catalog, parent);
    window->showPicture(request, first.picture, true, first.calibration);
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
    resize(1100, 760);

    m_view = new MicrographView(this);
    nameControl(m_view, u"MicrographView"_s, u"Снимок"_s);
    m_view->setAccessibleDescription(
        u"Колесо мыши и Ctrl+плюс, Ctrl+минус меняют увеличение; стрелки и перетаскивание сдвигают снимок"_s);
    m_view->setMeasurements(m_measurements);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *views = new QSplitter(Qt::Horizontal, splitter);
    views->addWidget(m_view);
    m_secondPane = new QWidget(views);
    auto *secondLayout = new QVBoxLayout(m_secondPane);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    m_secondCaption = new QLabel(m_secondPane);
    nameControl(m_secondCaption, u"SecondCaption"_s, u"Подпись второй фигуры"_s);
    m_secondCaption->setWordWrap(true);
    m_comparison = new QLabel(m_secondPane);
    nameControl(m_comparison, u"ComparisonScale"_s, u"Увеличения двух снимков"_s);
    m_comparison->setWordWrap(true);
    m_second = new MicrographView(m_secondPane);
    nameControl(m_second, u"SecondView"_s, u"Вторая фигура"_s);
    secondLayout->addWidget(m_secondCaption);
    secondLayout->addWidget(m_comparison);
    secondLayout->addWidget(m_second, 1);
    m_secondPane->hide();
    splitter->addWidget(views);
    splitter->addWidget(buildSidePanel());
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    // The pictures take what the side panel leaves.
    splitter->setSizes({width(), 300});
    setCentralWidget(splitter);
    statusBar()->setObjectName(u"MicrographStatus"_s);
    statusBar()->setAccessibleName(u"Сообщения"_s);
    m_loading = new QLabel(u"Снимок загружается…"_s, statusBar());
    nameControl(m_loading, u"LoadingStatus"_s, u"Снимок загружается"_s);
    statusBar()->addPermanentWidget(m_loading);
    m_loading->hide();
    connect(&m_wholePicture, &QFutureWatcherBase::finished, this, &MicrographWindow::wholePictureDecoded);
    connect(&m_wholePicture, &QFutureWatcherBase::progressValueChanged, this, &MicrographWindow::rowsDecoded);

    buildActions();
    bindView();
    connect(m_measurements, &Measurements::changed, this, &MicrographWindow::refresh);
    connect(m_second->measurements(), &Measurements::changed, this, &MicrographWindow::refresh);
    if (!picture.isNull()) {
        showPicture(request, picture, false, std::nullopt);
    }
    m_view->setFocus();
}

void MicrographWindow::showPicture(const PictureRequest &request, const MicrographPicture &picture, bool ownPicture,
                                   std::optional<double> fileCalibration)
{
    m_request = request;
    m_ownPicture = ownPicture;
    const QString caption = request.caption.trimmed();
    const QString title = ownPicture ? QFileInfo(request.picture.toLocalFile()).fileName()
                                     : (caption.isEmpty() ? u"Микрофотография"_s : caption);
    setWindowTitle(title);
    setAccessibleName(u"Микрофотография: "_s + title);
    m_magnification = ownPicture ? std::nullopt : magnificationFromCaption(caption);
    m_measurements->setPicture(picture.isComplete() ? picture.full() : QImage());
    m_view->setPicture(picture);
    if (const std::optional<double> stated =
            ownPicture ? std::nullopt : calibrationOfPicture(request.picture, request.pageText)) {
        m_measurements->setCalibration(stated, kFromPage);
    } else if (sessionCalibrations().contains(request.picture)) {
        m_measurements->setCalibration(sessionCalibrations().value(request.picture), kFromSession);
    } else {
        m_measurements->setCalibration(fileCalibration, kFromFile);
    }
    if (ownPicture && !m_measurements->calibration()) {
        showMessage(u"Задайте масштаб снимка: проведите линию вдоль его масштабной метки (режим «Калибровка») или "
                    "введите число микрометров в пикселе."_s);
    } else if (!ownPicture && !m_magnification) {
        showMessage(u"В подписи фигуры не указано увеличение (например, х500)."_s);
    } else {
        showMessage({});
    }
}

void MicrographWindow::buildActions()
{
    auto *pictureBar = addToolBar(u"Снимок"_s);
    nameControl(pictureBar, u"MicrographToolBar"_s, u"Команды снимка"_s);
    auto *viewBar = addToolBar(u"Вид"_s);
    nameControl(viewBar, u"ZoomToolBar"_s, u"Увеличение"_s);
    // The measuring tools on a row of their own, where all of them show on a screen of 1280 pixels.
    addToolBarBreak();
    auto *toolsBar = addToolBar(u"Инструменты"_s);
    nameControl(toolsBar, u"MeasureToolBar"_s, u"Инструменты измерения"_s);
    const auto add = [this](QToolBar *bar, const QString &text, const QString &objectName,
                            const QList<QKeySequence> &keys, auto handler) {
        auto *action = new QAction(text, this);
        action->setObjectName(objectName);
        if (!keys.isEmpty()) {
            action->setShortcuts(keys);
            action->setToolTip(text + u" ("_s + keys.first().toString(QKeySequence::NativeText) + u')');
        }
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        bar->addAction(action);
        addAction(action);
        if (QWidget *button = bar->widgetForAction(action)) {
            button->setFocusPolicy(Qt::TabFocus);
            button->setAccessibleName(text);
        }
        return action;
    };
    add(pictureBar, u"Открыть снимок…"_s, u"OpenPicture"_s, QKeySequence::keyBindings(QKeySequence::Open),
        [this] { chooseOwnPicture(); });
    add(pictureBar, u"Сравнить с эталоном…"_s, u"CompareAction"_s, {}, [this] { chooseComparison(); });
    add(pictureBar, u"Копировать список"_s, u"CopyAction"_s, QKeySequence::keyBindings(QKeySequence::Copy),
        [this] { copyMeasurements(); });
    add(pictureBar, u"Печать…"_s, u"PrintFigure"_s, QKeySequence::keyBindings(QKeySequence::Print),
        [this] { printWithDialog(); });
    add(pictureBar, u"Сохранить…"_s, u"SaveFigure"_s, QKeySequence::keyBindings(QKeySequence::Save),
        [this] { saveWithDialog(); });

    // A plus typed on the main keys comes with Shift, or as the = key without it.
    QList<QKeySequence> zoomIn = QKeySequence::keyBindings(QKeySequence::ZoomIn);
    zoomIn.append({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(viewBar, u"Увеличить"_s, u"ZoomIn"_s, zoomIn, [this] { m_view->zoomStep(1); });
    add(viewBar, u"Уменьшить"_s, u"ZoomOut"_s, QKeySequence::keyBindings(QKeySequence::ZoomOut),
        [this] { m_view->zoomStep(-1); });
    add(viewBar, u"По размеру окна"_s, u"FitToWindow"_s, {QKeySequence(Qt::CTRL | Qt::Key_0)},
        [this] { m_view->fitToView(); });
    add(viewBar, u"1:1"_s, u"ActualSize"_s, {QKeySequence(Qt::CTRL | Qt::Key_1)}, [this] { m_view->actualSize(); });

    auto *group = new QActionGroup(this);
    const struct
    {
        QString text;
        QString objectName;
        QKeySequence keys;
        MicrographView::Tool tool;
    } tools[] = {
        {u"Сдвиг"_s, u"ToolPan"_s, QKeySequence(Qt::Key_H), MicrographView::Tool::Pan},
        {u"Измерить"_s, u"ToolMeasure"_s, QKeySequence(Qt::Key_L), MicrographView::Tool::Measure},
        {u"Секущая"_s, u"ToolTestLine"_s, QKeySequence(Qt::Key_T), MicrographView::Tool::TestLine},
        {u"Пересечение"_s, u"ToolIntercept"_s, QKeySequence(Qt::Key_I), MicrographView::Tool::Intercept},
        {u"Калибровка"_s, u"ToolCalibrate"_s, QKeySequence(Qt::Key_K), MicrographView::Tool::Calibrate},
        {u"Область"_s, u"ToolRegion"_s, QKeySequence(Qt::Key_R), MicrographView::Tool::Region},
        {u"Зерна"_s, u"ToolGrains"_s, QKeySequence(Qt::Key_G), MicrographView::Tool::Grains},
        {u"Точки"_s, u"ToolPoints"_s, QKeySequence(Qt::Key_P), MicrographView::Tool::Points},
    };
    for (const auto &tool : tools) {
        const MicrographView::Tool which = tool.tool;
        QAction *action = add(toolsBar, tool.text, tool.objectName, {tool.keys}, [this, which] { setTool(which); });
        action->setCheckable(true);
        action->setChecked(which == MicrographView::Tool::Pan);
        group->addAction(action);
        m_toolActions.append(action);
    }
}

QWidget *MicrographWindow::buildSidePanel()
{
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);
    m_info = selectableLabel(panel, u"MicrographInfo"_s, u"Увеличение и масштаб"_s);
    layout->addWidget(m_info);
    layout->addWidget(buildCalibrationBox(panel));
    layout->addWidget(buildLengthsBox(panel), 1);
    layout->addWidget(buildGrainBox(panel));
    layout->addWidget(new GrainMapPanel(m_measurements, panel));
    m_counting = new CountingPanel(m_measurements, panel);
    connect(m_counting, &CountingPanel::regionShapeChanged, m_view, &MicrographView::setRegionShape);
    connect(m_counting, &CountingPanel::message, this, &MicrographWindow::showMessage);
    layout->addWidget(m_counting);

    auto *compare = new QPushButton(u"Сравнить с эталоном…"_s, panel);
    nameControl(compare, u"Compare"_s, u"Сравнить с эталоном атласа"_s);
    connect(compare, &QPushButton::clicked, this, &MicrographWindow::chooseComparison);
    m_linked = new QCheckBox(u"Связать увеличение и сдвиг"_s, panel);
    nameControl(m_linked, u"LinkViews"_s, u"Связать увеличение и сдвиг двух фигур"_s);
    m_linked->setChecked(true);
    connect(m_linked, &QCheckBox::toggled, this, &MicrographWindow::setLinked);
    layout->addWidget(compare);
    layout->addWidget(m_linked);

    auto *scroll = new QScrollArea(this);
    scroll->setWidget(panel);
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setMinimumWidth(300);
    scroll->setMaximumWidth(380);
    scroll->setFocusPolicy(Qt::NoFocus);
    return scroll;
}

QWidget *MicrographWindow::buildCalibrationBox(QWidget *parent)
{
    auto *box = new QGroupBox(u"Масштаб снимка"_s, parent);
    auto *layout = new QVBoxLayout(box);
    const auto numberBox = [box](const QString &objectName, const QString &accessibleName, double value) {
        auto *spin = new QDoubleSpinBox(box);
        nameControl(spin, objectName, accessibleName);
        spin->setRange(0.0, 1000000.0);
        spin->setDecimals(4);
        spin->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
        spin->setValue(value);
        return spin;
    };
    const auto row = [box, layout](const QString &label, QWidget *field, QPushButton *button) {
        auto *line = new QHBoxLayout;
        auto *text = new QLabel(label, box);
        text->setBuddy(field);
        line->addWidget(text);
        line->addWidget(field, 1);
        layout->addLayout(line);
        layout->addWidget(button);
    };
    m_barLength = numberBox(u"BarLength"_s, u"Длина масштабной метки в микрометрах"_s, 10.0);
    auto *apply = new QPushButton(u"Применить калибровку"_s, box);
    nameControl(apply, u"ApplyCalibration"_s, u"Применить калибровку"_s);
    connect(apply, &QPushButton::clicked, this, [this] { applyCalibration(); });
    row(u"Длина метки, мкм:"_s, m_barLength, apply);
    m_typedScale = numberBox(u"TypedScale"_s, u"Микрометров в пикселе снимка"_s, 1.0);
    // Five decimals: a scale drawn along a bar and shown here comes back from «Задать масштаб» within 0.02 % down to
    // 0.025 µm a pixel.
    m_typedScale->setDecimals(5);
    auto *typed = new QPushButton(u"Задать масштаб"_s, box);
    nameControl(typed, u"ApplyTypedScale"_s, u"Задать масштаб"_s);
    connect(typed, &QPushButton::clicked, this, [this] { applyTypedCalibration(); });
    row(u"Мкм в пикселе:"_s, m_typedScale, typed);
    return box;
}

QWidget *MicrographWindow::buildLengthsBox(QWidget *parent)
{
    auto *box = new QGroupBox(u"Измерения"_s, parent);
    auto *layout = new QVBoxLayout(box);
    m_lengths = new QTableWidget(0, 2, box);
    nameControl(m_lengths, u"Measurements"_s, u"Измерения"_s);
    m_lengths->horizontalHeader()->setStretchLastSection(true);
    m_lengths->verticalHeader()->hide();
    m_lengths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lengths->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lengths->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lengths->setMinimumHeight(120);
    layout->addWidget(m_lengths);
    auto *buttons = new QHBoxLayout;
    auto *remove = new QPushButton(u"Удалить измерение"_s, box);
    nameControl(remove, u"RemoveMeasurement"_s, u"Удалить измерение"_s);
    connect(remove, &QPushButton::clicked, this, &MicrographWindow::removeSelectedLength);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_lengths, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &MicrographWindow::removeSelectedLength);
    auto *copy = new QPushButton(u"Копировать список"_s, box);
    nameControl(copy, u"CopyMeasurements"_s, u"Копировать список"_s);
    connect(copy, &QPushButton::clicked, this, &MicrographWindow::copyMeasurements);
    buttons->addWidget(remove);
    buttons->addWidget(copy);
    layout->addLayout(buttons);
    return box;
}

QWidget *MicrographWindow::buildGrainBox(QWidget *parent)
{
    auto *box = new QGroupBox(u"Величина зерна (метод секущих)"_s, parent);
    auto *layout = new QVBoxLayout(box);
    m_grain = selectableLabel(box, u"GrainSize"_s, u"Величина зерна"_s);
    layout->addWidget(m_grain);
    auto *buttons = new QHBoxLayout;
    auto *pattern = new QPushButton(u"Сетка секущих"_s, box);
    nameControl(pattern, u"TestPattern"_s, u"Наложить сетку секущих"_s);
    connect(pattern, &QPushButton::clicked, this, &MicrographWindow::addTestPattern);
    auto *find = new QPushButton(u"Найти пересечения"_s, box);
    nameControl(find, u"FindIntercepts"_s, u"Найти пересечения с границами зерен"_s);
    connect(find, &QPushButton::clicked, this, &MicrographWindow::findIntercepts);
    auto *clear = new QPushButton(u"Очистить"_s, box);
    nameControl(clear, u"ClearGrainSize"_s, u"Убрать секущие и пересечения"_s);
    connect(clear, &QPushButton::clicked, this, &MicrographWindow::clearGrainSize);
    buttons->addWidget(pattern);
    buttons->addWidget(clear);
    layout->addLayout(buttons);
    layout->addWidget(find);
    return box;
}

void MicrographWindow::bindView()
{
    connect(m_view, &MicrographView::lineDrawn, this, &MicrographWindow::lineDrawn);
    connect(m_view, &MicrographView::pointClicked, this, &MicrographWindow::pointClicked);
    connect(m_view, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked() && m_secondPane->isVisible()) {
            followFirst();
        }
    });
    connect(m_second, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked()) {
            followSecond();
        }
    });
}

std::optional<double> MicrographWindow::comparisonRatio() const
{
    const std::optional<double> first = m_measurements->calibration();
    const std::optional<double> second = m_second->calibration();
    if (!first || !second) {
        return std::nullopt;
    }
    return *second / *first;
}

void MicrographWindow::followFirst()
{
    if (m_following) {
        return;
    }
    m_following = true;
    m_second->follow(m_view->viewport(), comparisonRatio().value_or(1.0));
    m_following = false;
    refreshInfo();
}

void MicrographWindow::followSecond()
{
    if (m_following) {
        return;
    }
    m_following = true;
    m_view->follow(m_second->viewport(), 1.0 / comparisonRatio().value_or(1.0));
    m_following = false;
}

QString MicrographWindow::message() const
{
    return statusBar()->currentMessage();
}

void MicrographWindow::showMessage(const QString &text)
{
    if (text.isEmpty()) {
        statusBar()->clearMessage();
    } else {
        statusBar()->showMessage(text);
    }
}

void MicrographWindow::setTool(MicrographView::Tool tool)
{
    m_view->setTool(tool);
    for (QAction *action : std::as_const(m_toolActions)) {
        action->setChecked(m_toolActions.indexOf(action) == int(tool));
    }
    if (tool == MicrographView::Tool::Intercept && m_measurements->overlay().testLines.isEmpty()) {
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
    if (tool == MicrographView::Tool::Calibrate) {
        m_measurements->setCalibrationLine(line);
        showMessage(u"Линия калибровки: %1 пикс. Введите длину метки и нажмите «Применить калибровку»."_s.arg(
            russianNumber(line.length(), 1)));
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
        m_measurements->setRegion({m_counting->regionShape(), bounds});
        setTool(MicrographView::Tool::Grains);
        return;
    }
    showMessage({});
    if (tool == MicrographView::Tool::Measure) {
        m_measurements->addLength(line);
        m_lengths->selectRow(int(m_measurements->overlay().lengths.size()) - 1);
    } else if (tool == MicrographView::Tool::TestLine) {
        m_measurements->addTestLine(line);
    }
}

void MicrographWindow::pointClicked(MicrographView::Tool tool, const QPointF &point)
{
    const double reach = kInterceptReach / m_view->viewport().scale();
    if (tool == MicrographView::Tool::Intercept) {
        // A click on a mark takes it back, automatic or not, before it counts.
        if (!m_measurements->removeInterceptNear(point, reach)) {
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
    showMessage({});
    m_measurements->addIntercept(*snapped);
}

bool MicrographWindow::applyCalibration()
{
    const std::optional<QLineF> line = m_measurements->overlay().calibrationLine;
    if (!line) {
        showMessage(u"Сначала в режиме «Калибровка» проведите линию вдоль масштабной метки снимка."_s);
        return false;
    }
    try {
        const double calibration = calibrationFromLine(*line, m_barLength->value());
        sessionCalibrations().insert(m_request.picture, calibration);
        m_measurements->setCalibrationLine(std::nullopt);
        m_measurements->setCalibration(calibration, kFromSession);
        showMessage({});
        return true;
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
}

bool MicrographWindow::applyTypedCalibration()
{
    const double micrometresPerPixel = m_typedScale->value();
    if (!(micrometresPerPixel > 0.0)) {
        showMessage(u"Масштаб должен быть больше нуля микрометров в пикселе."_s);
        return false;
    }
    sessionCalibrations().insert(m_request.picture, micrometresPerPixel);
    m_measurements->setCalibration(micrometresPerPixel, kTyped);
    showMessage({});
    return true;
}

void MicrographWindow::refresh()
{
    refreshInfo();
    refreshLengths();
    refreshGrainSize();
    m_counting->refresh();
    if (m_secondPane->isVisible() && m_linked->isChecked()) {
        followFirst();
    }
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
        // A typed correction starts from the scale in force; what the student is typing stays until the scale moves.
        if (calibration != m_scaleInTypedBox) {
            m_scaleInTypedBox = calibration;
            m_typedScale->setValue(*calibration);
        }
    } else {
        lines.append(u"Масштаб не задан: откалибруйте снимок по его масштабной метке (режим «Калибровка»)."_s);
    }
    m_info->setText(lines.join(u'\n'));
    m_comparison->setText(comparisonText());
}

void MicrographWindow::refreshLengths()
{
    const QList<QLineF> &lengths = m_measurements->overlay().lengths;
    const std::optional<double> calibration = m_measurements->calibration();
    m_lengths->setHorizontalHeaderLabels({u"№"_s, lengthHeading(calibration)});
    m_lengths->setRowCount(int(lengths.size()));
    for (int row = 0; row < lengths.size(); ++row) {
        m_lengths->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        m_lengths->setItem(row, 1, new QTableWidgetItem(lengthValue(lengths.at(row), calibration)));
    }
}

void MicrographWindow::removeSelectedLength()
{
    const int row = m_lengths->currentRow();
    const qsizetype count = m_measurements->overlay().lengths.size();
    if (row < 0 || row >= count) {
        showMessage(u"Выберите в списке измерение, которое нужно удалить."_s);
        return;
    }
    m_measurements->removeLength(row);
    if (count > 1) {
        m_lengths->selectRow(std::min(row, int(count) - 2));
    }
}

QString MicrographWindow::measurementsText() const
{
    return m_measurements->lengthsText();
}

void MicrographWindow::copyMeasurements()
{
    QApplication::clipboard()->setText(measurementsText());
    showMessage(u"Список измерений скопирован в буфер обмена."_s);
}

void MicrographWindow::addTestPattern()
{
    m_measurements->addTestPattern(m_view->picture().size());
    setTool(MicrographView::Tool::Intercept);
}

void MicrographWindow::findIntercepts()
{
    if (m_measurements->overlay().testLines.isEmpty()) {
        m_measurements->addTestPattern(m_view->picture().size());
    }
    m_measurements->findIntercepts();
    setTool(MicrographView::Tool::Intercept);
    showMessage(u"Найдено пересечений: %1. Щелчок по отметке убирает ее, щелчок на секущей добавляет."_s.arg(
        m_measurements->overlay().intercepts.size()));
}

void MicrographWindow::clearGrainSize()
{
    m_measurements->clearGrainSize();
}

InterceptResult MicrographWindow::grainSize() const
{
    return m_measurements->grainSize();
}

void MicrographWindow::refreshGrainSize()
{
    const MicrographOverlay &overlay = m_measurements->overlay();
    if (overlay.testLines.isEmpty()) {
        m_grain->setText(
            u"Наложите сетку секущих или проведите секущие, затем отметьте пересечения с границами зерен."_s);
        return;
    }
    if (!m_measurements->calibration()) {
        m_grain->setText(u"Секущих: %1, пересечений: %2. Чтобы получить размер зерна, откалибруйте снимок."_s
                             .arg(overlay.testLines.size())
                             .arg(overlay.intercepts.size()));
        return;
    }
    const InterceptResult result = grainSize();
    QStringList lines{u"Длина секущих L = %1"_s.arg(lengthLabel(result.totalLengthMicrometres)),
                      u"Пересечений N = %1"_s.arg(result.intercepts)};
    if (result.valid) {
        lines.append(u"Средняя хорда ℓ = L/N = %1 мкм"_s.arg(russianNumber(result.meanInterceptMicrometres, 2)));
        lines.append(u"Номер зерна G (ASTM E112) = %1"_s.arg(russianNumber(result.astmGrainNumber, 1)));
        lines.append(u"Номер зерна по ГОСТ 5639-82 = %1"_s.arg(russianNumber(result.gostGrainNumber, 1)));
        if (const QString warning = fewInterceptsWarning(result.intercepts); !warning.isEmpty()) {
            lines.append(warning);
        }
    } else {
        lines.append(u"Отметьте пересечения секущих с границами зерен (режим «Пересечение»)."_s);
    }
    m_grain->setText(lines.join(u'\n'));
}

bool MicrographWindow::openPicture(const QString &file)
{
    try {
        const FirstLook first = firstLook(file);
        m_secondPane->hide();
        showPicture({QUrl::fromLocalFile(QFileInfo(file).absoluteFilePath()), {}, {}}, first.picture, true,
                    first.calibration);
        decodeWholeInBackground(file);
        return true;
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
}

void MicrographWindow::decodeWholeInBackground(const QString &file)
{
    // A picture shown whole ends the wait for any other.
    const bool loading = !m_view->picture().isComplete();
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
    m_loading->hide();
    setPixelWorkEnabled(true);
    if (!decoded.error.isEmpty()) {
        // The header read, the data did not: no half-open window over a picture that cannot be measured.
        auto *box =
            new QMessageBox(QMessageBox::Warning, u"Микрофотография"_s, decoded.error, QMessageBox::Ok, parentWidget());
        box->setObjectName(u"PictureFailed"_s);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->show();
        close();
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
    if (soFar && soFar->size() == m_view->picture().size()) {
        m_view->fillInPicture(*soFar);
        m_loading->setText(u"Снимок загружается… %1 %"_s.arg(percent));
    }
}

void MicrographWindow::setPixelWorkEnabled(bool enabled)
{
    m_counting->setEnabled(enabled);
    findChild<QPushButton *>(u"FindIntercepts"_s)->setEnabled(enabled);
    for (const QString &action : {u"ToolRegion"_s, u"SaveFigure"_s, u"PrintFigure"_s}) {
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

void MicrographWindow::dragEnterEvent(QDragEnterEvent *event)
{
    if (droppedPictureFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void MicrographWindow::dropEvent(QDropEvent *event)
{
    if (const std::optional<QString> file = droppedPictureFile(event->mimeData())) {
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
        const PictureRequest request = readFigurePage(pageFile);
        if (!request.picture.isLocalFile()) {
            throw AtlasError(u"Снимок второй фигуры лежит не в папке атласа"_s);
        }
        m_second->setPicture(MicrographPicture::load(request.picture.toLocalFile()));
        std::optional<double> calibration = calibrationOfPicture(request.picture, request.pageText);
        QString source = kFromPage;
        if (!calibration && sessionCalibrations().contains(request.picture)) {
            calibration = sessionCalibrations().value(request.picture);
            source = kFromSession;
        }
        m_secondMagnification = magnificationFromCaption(request.caption);
        m_secondCaption->setText(request.caption);
        m_secondPane->show();
        m_second->measurements()->setCalibration(calibration, source);
        showMessage({});
    } catch (const AtlasError &error) {
        showMessage(error.message());
    }
}

void MicrographWindow::setLinked(bool linked)
{
    if (linked && m_secondPane->isVisible()) {
        followFirst();
    }
}

QString MicrographWindow::comparisonText() const
{
    if (m_second->picture().isNull()) {
        return {};
    }
    const auto describe = [](std::optional<double> magnification, std::optional<double> calibration) -> QString {
        if (magnification) {
            return u"×"_s + russianNumber(*magnification, 2);
        }
        if (calibration) {
            return russianNumber(*calibration, 4) + u" мкм в пикселе"_s;
        }
        return u"масштаб неизвестен"_s;
    };
    QString text = u"снимок %1, эталон %2"_s.arg(describe(m_magnification, m_measurements->calibration()),
                                                 describe(m_secondMagnification, m_second->calibration()));
    if (comparisonRatio() && m_linked->isChecked()) {
        const double onScreen = *m_measurements->calibration() / m_view->viewport().scale();
        text += u"; оба на экране в одном масштабе: 1 пиксель экрана = %1 мкм"_s.arg(russianNumber(onScreen, 3));
    } else {
        text += u"; масштаб одного из снимков не задан: они показаны при одном увеличении экрана"_s;
    }
    return text;
}

MicrographReport MicrographWindow::report() const
{
    return MicrographReport(windowTitle(), m_magnification, m_view->picture(), *m_measurements);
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
    QString filter;
    const QString file = QFileDialog::getSaveFileName(this, u"Сохранить фигуру"_s, windowTitle() + u".png"_s,
                                                      u"Рисунок PNG (*.png);;Документ PDF (*.pdf)"_s, &filter);
    if (file.isEmpty()) {
        return;
    }
    try {
        saveFigure(file);
        showMessage(u"Фигура сохранена в файл «%1»."_s.arg(QFileInfo(file).fileName()));
    } catch (const AtlasError &error) {
        showMessage(error.message());
    }
}

void MicrographWindow::printWithDialog()
{
    QPrinter printer(QPrinter::HighResolution);
    QPrintDialog dialog(&printer, this);
    if (dialog.exec() == QDialog::Accepted) {
        printFigure(&printer);
    }
}

} // namespace tevrolan
