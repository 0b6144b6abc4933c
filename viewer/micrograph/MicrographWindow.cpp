#include "viewer/micrograph/MicrographWindow.h"

#include "content/AtlasError.h"
#include "viewer/micrograph/Calibration.h"
#include "viewer/micrograph/FigureChooser.h"
#include "viewer/micrograph/Magnification.h"
#include "viewer/micrograph/ScaleBarChoice.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QTableWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Calibrations made by drawing along a scale bar, by picture, for as long as
// the program runs; nothing of them is written anywhere.
QHash<QUrl, double> &drawnCalibrations()
{
    static QHash<QUrl, double> calibrations;
    return calibrations;
}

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

void name(QWidget *widget, const QString &objectName, const QString &accessibleName)
{
    widget->setObjectName(objectName);
    widget->setAccessibleName(accessibleName);
}

} // namespace

MicrographWindow *MicrographWindow::open(const PictureRequest &request, const FigureCatalog &catalog, QWidget *parent)
{
    if (!request.picture.isLocalFile()) {
        throw AtlasError(u"Снимок «%1» лежит не в папке атласа"_s.arg(request.picture.toDisplayString()));
    }
    const MicrographPicture picture = MicrographPicture::load(request.picture.toLocalFile());
    auto *window = new MicrographWindow(request, picture, catalog, parent);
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
    return window;
}

MicrographWindow::MicrographWindow(const PictureRequest &request, const MicrographPicture &picture,
                                   FigureCatalog catalog, QWidget *parent)
    : QWidget(parent, Qt::Window), m_request(request), m_catalog(std::move(catalog))
{
    setAttribute(Qt::WA_DeleteOnClose);
    setObjectName(u"MicrographWindow"_s);
    const QString caption = request.caption.trimmed();
    setWindowTitle(caption.isEmpty() ? u"Микрофотография"_s : caption);
    setAccessibleName(u"Микрофотография: "_s + windowTitle());
    resize(1000, 720);

    m_view = new MicrographView(this);
    name(m_view, u"MicrographView"_s, u"Снимок"_s);
    m_view->setAccessibleDescription(
        u"Колесо мыши и Ctrl+плюс, Ctrl+минус меняют увеличение; стрелки и перетаскивание сдвигают снимок"_s);
    m_view->setPicture(picture);

    m_magnification = magnificationFromCaption(caption);
    if (const std::optional<double> stated = calibrationOfPicture(request.picture, request.pageText)) {
        m_view->setCalibration(stated);
        m_calibrationSource = u"по странице атласа"_s;
    } else if (drawnCalibrations().contains(request.picture)) {
        m_view->setCalibration(drawnCalibrations().value(request.picture));
        m_calibrationSource = u"по масштабной метке, проведенной в этом сеансе"_s;
    }

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    auto *toolBar = new QToolBar(this);
    name(toolBar, u"MicrographToolBar"_s, u"Команды снимка"_s);
    layout->addWidget(toolBar);

    auto *splitter = new QSplitter(Qt::Horizontal, this);
    auto *views = new QSplitter(Qt::Horizontal, splitter);
    views->addWidget(m_view);
    m_secondPane = new QWidget(views);
    auto *secondLayout = new QVBoxLayout(m_secondPane);
    secondLayout->setContentsMargins(0, 0, 0, 0);
    m_secondCaption = new QLabel(m_secondPane);
    name(m_secondCaption, u"SecondCaption"_s, u"Подпись второй фигуры"_s);
    m_secondCaption->setWordWrap(true);
    m_second = new MicrographView(m_secondPane);
    name(m_second, u"SecondView"_s, u"Вторая фигура"_s);
    secondLayout->addWidget(m_secondCaption);
    secondLayout->addWidget(m_second, 1);
    m_secondPane->hide();
    splitter->addWidget(views);
    splitter->addWidget(buildSidePanel());
    splitter->setStretchFactor(0, 1);
    layout->addWidget(splitter, 1);

    m_toolBar = toolBar;
    buildActions();
    bindView();
    refreshInfo();
    refreshLengths();
    refreshGrainSize();
    if (!m_magnification) {
        showMessage(u"В подписи фигуры не указано увеличение (например, х500)."_s);
    }
    m_view->setFocus();
}

void MicrographWindow::buildActions()
{
    const auto add = [this](const QString &text, const QString &objectName, const QKeySequence &keys, auto handler) {
        auto *action = new QAction(text, this);
        action->setObjectName(objectName);
        if (!keys.isEmpty()) {
            action->setShortcut(keys);
            action->setToolTip(text + u" ("_s + keys.toString(QKeySequence::NativeText) + u')');
        }
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, this, handler);
        m_toolBar->addAction(action);
        addAction(action);
        if (QWidget *button = m_toolBar->widgetForAction(action)) {
            button->setFocusPolicy(Qt::TabFocus);
            button->setAccessibleName(text);
        }
        return action;
    };
    QAction *zoomIn =
        add(u"Увеличить"_s, u"ZoomIn"_s, QKeySequence(Qt::CTRL | Qt::Key_Plus), [this] { m_view->zoomStep(1); });
    // A plus typed on the main keys comes with Shift, or as the = key without it.
    zoomIn->setShortcuts({QKeySequence(Qt::CTRL | Qt::Key_Plus), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Plus),
                          QKeySequence(Qt::CTRL | Qt::Key_Equal)});
    add(u"Уменьшить"_s, u"ZoomOut"_s, QKeySequence(Qt::CTRL | Qt::Key_Minus), [this] { m_view->zoomStep(-1); });
    add(u"По размеру окна"_s, u"FitToWindow"_s, QKeySequence(Qt::CTRL | Qt::Key_0), [this] { m_view->fitToView(); });
    add(u"1:1"_s, u"ActualSize"_s, QKeySequence(Qt::CTRL | Qt::Key_1), [this] { m_view->actualSize(); });
    m_toolBar->addSeparator();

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
    };
    for (const auto &tool : tools) {
        const MicrographView::Tool which = tool.tool;
        QAction *action = add(tool.text, tool.objectName, tool.keys, [this, which] { setTool(which); });
        action->setCheckable(true);
        action->setChecked(which == MicrographView::Tool::Pan);
        group->addAction(action);
        m_toolActions.append(action);
    }
    m_toolBar->addSeparator();
    add(u"Печать…"_s, u"PrintFigure"_s, QKeySequence(Qt::CTRL | Qt::Key_P), [this] { printWithDialog(); });
    add(u"Сохранить…"_s, u"SaveFigure"_s, QKeySequence(Qt::CTRL | Qt::Key_S), [this] { saveWithDialog(); });
}

QWidget *MicrographWindow::buildSidePanel()
{
    auto *panel = new QWidget(this);
    panel->setMinimumWidth(300);
    panel->setMaximumWidth(380);
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(4, 0, 0, 0);

    m_info = new QLabel(panel);
    name(m_info, u"MicrographInfo"_s, u"Увеличение и масштаб"_s);
    m_info->setWordWrap(true);
    m_info->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_info->setFocusPolicy(Qt::TabFocus);
    layout->addWidget(m_info);

    m_message = new QLabel(panel);
    name(m_message, u"MicrographMessage"_s, u"Сообщение"_s);
    m_message->setWordWrap(true);
    m_message->setStyleSheet(u"color: #a00000;"_s);
    m_message->hide();
    layout->addWidget(m_message);

    auto *calibration = new QGroupBox(u"Калибровка по масштабной метке"_s, panel);
    auto *calibrationLayout = new QVBoxLayout(calibration);
    auto *barLabel = new QLabel(u"Длина метки, мкм:"_s, calibration);
    m_barLength = new QDoubleSpinBox(calibration);
    name(m_barLength, u"BarLength"_s, u"Длина масштабной метки в микрометрах"_s);
    m_barLength->setRange(0.0, 1000000.0);
    m_barLength->setDecimals(3);
    m_barLength->setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    m_barLength->setValue(10.0);
    barLabel->setBuddy(m_barLength);
    m_applyCalibration = new QPushButton(u"Применить калибровку"_s, calibration);
    name(m_applyCalibration, u"ApplyCalibration"_s, u"Применить калибровку"_s);
    connect(m_applyCalibration, &QPushButton::clicked, this, [this] { applyCalibration(); });
    auto *barRow = new QHBoxLayout;
    barRow->addWidget(barLabel);
    barRow->addWidget(m_barLength, 1);
    calibrationLayout->addLayout(barRow);
    calibrationLayout->addWidget(m_applyCalibration);
    layout->addWidget(calibration);

    auto *lengths = new QGroupBox(u"Измерения"_s, panel);
    auto *lengthsLayout = new QVBoxLayout(lengths);
    m_lengths = new QTableWidget(0, 2, lengths);
    name(m_lengths, u"Measurements"_s, u"Измерения"_s);
    m_lengths->setHorizontalHeaderLabels({u"№"_s, u"Длина, мкм"_s});
    m_lengths->horizontalHeader()->setStretchLastSection(true);
    m_lengths->verticalHeader()->hide();
    m_lengths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lengths->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lengths->setSelectionMode(QAbstractItemView::SingleSelection);
    lengthsLayout->addWidget(m_lengths);
    auto *lengthButtons = new QHBoxLayout;
    auto *remove = new QPushButton(u"Удалить измерение"_s, lengths);
    name(remove, u"RemoveMeasurement"_s, u"Удалить измерение"_s);
    connect(remove, &QPushButton::clicked, this, &MicrographWindow::removeSelectedLength);
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_lengths, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &MicrographWindow::removeSelectedLength);
    auto *copy = new QPushButton(u"Копировать список"_s, lengths);
    name(copy, u"CopyMeasurements"_s, u"Копировать список"_s);
    connect(copy, &QPushButton::clicked, this, &MicrographWindow::copyMeasurements);
    lengthButtons->addWidget(remove);
    lengthButtons->addWidget(copy);
    lengthsLayout->addLayout(lengthButtons);
    layout->addWidget(lengths, 1);

    auto *grain = new QGroupBox(u"Величина зерна (метод секущих)"_s, panel);
    auto *grainLayout = new QVBoxLayout(grain);
    m_grain = new QLabel(grain);
    name(m_grain, u"GrainSize"_s, u"Величина зерна"_s);
    m_grain->setWordWrap(true);
    m_grain->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_grain->setFocusPolicy(Qt::TabFocus);
    grainLayout->addWidget(m_grain);
    auto *grainButtons = new QHBoxLayout;
    auto *pattern = new QPushButton(u"Сетка секущих"_s, grain);
    name(pattern, u"TestPattern"_s, u"Наложить сетку секущих"_s);
    connect(pattern, &QPushButton::clicked, this, &MicrographWindow::addTestPattern);
    auto *clear = new QPushButton(u"Очистить"_s, grain);
    name(clear, u"ClearGrainSize"_s, u"Убрать секущие и пересечения"_s);
    connect(clear, &QPushButton::clicked, this, &MicrographWindow::clearGrainSize);
    grainButtons->addWidget(pattern);
    grainButtons->addWidget(clear);
    grainLayout->addLayout(grainButtons);
    layout->addWidget(grain);

    auto *compare = new QPushButton(u"Сравнить…"_s, panel);
    name(compare, u"Compare"_s, u"Сравнить с другой фигурой"_s);
    connect(compare, &QPushButton::clicked, this, &MicrographWindow::chooseComparison);
    m_linked = new QCheckBox(u"Связать увеличение и сдвиг"_s, panel);
    name(m_linked, u"LinkViews"_s, u"Связать увеличение и сдвиг двух фигур"_s);
    m_linked->setChecked(true);
    connect(m_linked, &QCheckBox::toggled, this, &MicrographWindow::setLinked);
    layout->addWidget(compare);
    layout->addWidget(m_linked);
    return panel;
}

void MicrographWindow::bindView()
{
    connect(m_view, &MicrographView::lineDrawn, this, &MicrographWindow::lineDrawn);
    connect(m_view, &MicrographView::pointClicked, this, &MicrographWindow::interceptClicked);
    connect(m_view, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked() && m_secondPane->isVisible() && !m_following) {
            m_following = true;
            m_second->follow(m_view->viewport());
            m_following = false;
        }
    });
    connect(m_second, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked() && !m_following) {
            m_following = true;
            m_view->follow(m_second->viewport());
            m_following = false;
        }
    });
}

QString MicrographWindow::message() const
{
    return m_message->text();
}

void MicrographWindow::showMessage(const QString &text)
{
    m_message->setText(text);
    m_message->setVisible(!text.isEmpty());
}

void MicrographWindow::setTool(MicrographView::Tool tool)
{
    m_view->setTool(tool);
    for (QAction *action : std::as_const(m_toolActions)) {
        action->setChecked(m_toolActions.indexOf(action) == int(tool));
    }
    if (tool == MicrographView::Tool::Intercept && m_view->overlay().testLines.isEmpty()) {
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
    MicrographOverlay &overlay = m_view->overlay();
    if (tool == MicrographView::Tool::Calibrate) {
        overlay.calibrationLine = line;
        m_view->overlayChanged();
        showMessage(u"Линия калибровки: %1 пикс. Введите длину метки и нажмите «Применить калибровку»."_s.arg(
            russianNumber(line.length(), 1)));
        return;
    }
    if (line.length() < 1.0) {
        showMessage(u"Линия слишком коротка: протяните ее мышью с нажатой кнопкой."_s);
        return;
    }
    if (tool == MicrographView::Tool::Measure) {
        overlay.lengths.append(line);
        refreshLengths();
        m_lengths->selectRow(int(overlay.lengths.size()) - 1);
    } else if (tool == MicrographView::Tool::TestLine) {
        overlay.testLines.append(line);
        refreshGrainSize();
    }
    showMessage({});
    m_view->overlayChanged();
}

void MicrographWindow::interceptClicked(const QPointF &point)
{
    MicrographOverlay &overlay = m_view->overlay();
    const Viewport &viewport = m_view->viewport();
    double best = kInterceptReach;
    std::optional<QPointF> snapped;
    for (const QLineF &line : std::as_const(overlay.testLines)) {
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
    overlay.intercepts.append(*snapped);
    showMessage({});
    refreshGrainSize();
    m_view->overlayChanged();
}

bool MicrographWindow::applyCalibration()
{
    const std::optional<QLineF> line = m_view->overlay().calibrationLine;
    if (!line) {
        showMessage(u"Сначала в режиме «Калибровка» проведите линию вдоль масштабной метки снимка."_s);
        return false;
    }
    try {
        const double calibration = calibrationFromLine(*line, m_barLength->value());
        drawnCalibrations().insert(m_request.picture, calibration);
        m_view->setCalibration(calibration);
        m_calibrationSource = u"по масштабной метке, проведенной в этом сеансе"_s;
        m_view->overlay().calibrationLine.reset();
        m_view->overlayChanged();
        showMessage({});
    } catch (const AtlasError &error) {
        showMessage(error.message());
        return false;
    }
    refreshInfo();
    refreshLengths();
    refreshGrainSize();
    return true;
}

void MicrographWindow::refreshInfo()
{
    QStringList lines;
    lines.append(m_magnification ? u"Увеличение: "_s + magnificationLabel(*m_magnification) + u" (по подписи)"_s
                                 : u"Увеличение: в подписи не указано"_s);
    const QSize size = m_view->picture().size();
    lines.append(u"Снимок: %1 × %2 пикс."_s.arg(size.width()).arg(size.height()));
    if (const std::optional<double> calibration = m_view->calibration()) {
        lines.append(u"Масштаб: 1 пиксель = %1 мкм (%2)"_s.arg(russianNumber(*calibration, 4), m_calibrationSource));
    } else {
        lines.append(u"Масштаб не задан: откалибруйте снимок по его масштабной метке (режим «Калибровка»)."_s);
    }
    m_info->setText(lines.join(u'\n'));
}

void MicrographWindow::refreshLengths()
{
    const QList<QLineF> &lengths = m_view->overlay().lengths;
    const std::optional<double> calibration = m_view->calibration();
    m_lengths->setHorizontalHeaderLabels({u"№"_s, calibration ? u"Длина, мкм"_s : u"Длина, пикс."_s});
    m_lengths->setRowCount(int(lengths.size()));
    for (int row = 0; row < lengths.size(); ++row) {
        const double length = lengths.at(row).length() * calibration.value_or(1.0);
        m_lengths->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        m_lengths->setItem(row, 1, new QTableWidgetItem(russianNumber(length, calibration ? 2 : 1)));
    }
}

void MicrographWindow::removeSelectedLength()
{
    const int row = m_lengths->currentRow();
    QList<QLineF> &lengths = m_view->overlay().lengths;
    if (row < 0 || row >= lengths.size()) {
        showMessage(u"Выберите в списке измерение, которое нужно удалить."_s);
        return;
    }
    lengths.removeAt(row);
    refreshLengths();
    if (!lengths.isEmpty()) {
        m_lengths->selectRow(std::min(row, int(lengths.size()) - 1));
    }
    m_view->overlayChanged();
}

QString MicrographWindow::measurementsText() const
{
    const std::optional<double> calibration = m_view->calibration();
    QStringList rows{u"№\t"_s + (calibration ? u"Длина, мкм"_s : u"Длина, пикс."_s)};
    const QList<QLineF> &lengths = m_view->overlay().lengths;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        rows.append(u"%1\t%2"_s.arg(i + 1).arg(
            russianNumber(lengths.at(i).length() * calibration.value_or(1.0), calibration ? 2 : 1)));
    }
    return rows.join(u'\n') + u'\n';
}

void MicrographWindow::copyMeasurements()
{
    QApplication::clipboard()->setText(measurementsText());
    showMessage(u"Список измерений скопирован в буфер обмена."_s);
}

void MicrographWindow::addTestPattern()
{
    // Four horizontal and three vertical lines across the picture, clear of its edges,
    // where a printed scale bar and labels usually sit.
    const QSizeF size(m_view->picture().size());
    QList<QLineF> &lines = m_view->overlay().testLines;
    for (int i = 1; i <= 4; ++i) {
        const double y = size.height() * i / 5.0;
        lines.append(QLineF(size.width() * 0.05, y, size.width() * 0.95, y));
    }
    for (int i = 1; i <= 3; ++i) {
        const double x = size.width() * i / 4.0;
        lines.append(QLineF(x, size.height() * 0.05, x, size.height() * 0.95));
    }
    setTool(MicrographView::Tool::Intercept);
    refreshGrainSize();
    m_view->overlayChanged();
}

void MicrographWindow::clearGrainSize()
{
    m_view->overlay().testLines.clear();
    m_view->overlay().intercepts.clear();
    refreshGrainSize();
    m_view->overlayChanged();
}

InterceptResult MicrographWindow::grainSize() const
{
    double pixels = 0.0;
    for (const QLineF &line : m_view->overlay().testLines) {
        pixels += line.length();
    }
    const std::optional<double> calibration = m_view->calibration();
    return interceptResult(calibration ? pixels * *calibration : 0.0, int(m_view->overlay().intercepts.size()));
}

void MicrographWindow::refreshGrainSize()
{
    const MicrographOverlay &overlay = m_view->overlay();
    if (overlay.testLines.isEmpty()) {
        m_grain->setText(
            u"Наложите сетку секущих или проведите секущие, затем отметьте пересечения с границами зерен."_s);
        return;
    }
    if (!m_view->calibration()) {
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
    } else {
        lines.append(u"Отметьте пересечения секущих с границами зерен (режим «Пересечение»)."_s);
    }
    m_grain->setText(lines.join(u'\n'));
}

void MicrographWindow::chooseComparison()
{
    if (!m_catalog) {
        showMessage(u"Список фигур атласа недоступен."_s);
        return;
    }
    FigureChooser chooser(m_catalog(), this);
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
        if (!calibration && drawnCalibrations().contains(request.picture)) {
            calibration = drawnCalibrations().value(request.picture);
        }
        m_second->setCalibration(calibration);
        m_secondCaption->setText(request.caption);
        m_secondPane->show();
        showMessage({});
        if (m_linked->isChecked()) {
            m_second->follow(m_view->viewport());
        }
    } catch (const AtlasError &error) {
        showMessage(error.message());
    }
}

void MicrographWindow::setLinked(bool linked)
{
    if (linked && m_secondPane->isVisible()) {
        m_second->follow(m_view->viewport());
    }
}

QStringList MicrographWindow::reportLines() const
{
    QStringList lines{windowTitle()};
    QStringList scale;
    if (m_magnification) {
        scale.append(u"Увеличение "_s + magnificationLabel(*m_magnification));
    }
    if (const std::optional<double> calibration = m_view->calibration()) {
        scale.append(u"1 пиксель = %1 мкм"_s.arg(russianNumber(*calibration, 4)));
    }
    if (!scale.isEmpty()) {
        lines.append(scale.join(u"; "_s));
    }
    const QList<QLineF> &lengths = m_view->overlay().lengths;
    const std::optional<double> calibration = m_view->calibration();
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        lines.append(
            u"Измерение %1: %2"_s.arg(i + 1).arg(calibration ? lengthLabel(lengths.at(i).length() * *calibration)
                                                             : russianNumber(lengths.at(i).length(), 1) + u" пикс."_s));
    }
    const InterceptResult result = grainSize();
    if (result.valid) {
        lines.append(
            u"Метод секущих: L = %1, N = %2, ℓ = %3 мкм, G (ASTM E112) = %4, номер зерна по ГОСТ 5639-82 = %5"_s
                .arg(lengthLabel(result.totalLengthMicrometres))
                .arg(result.intercepts)
                .arg(russianNumber(result.meanInterceptMicrometres, 2), russianNumber(result.astmGrainNumber, 1),
                     russianNumber(result.gostGrainNumber, 1)));
    }
    return lines;
}

QImage MicrographWindow::composeFigure() const
{
    const MicrographPicture &picture = m_view->picture();
    const QSize size = picture.size();
    Viewport whole;
    whole.setViewSize(size);
    whole.setPictureSize(size);
    const QStringList lines = reportLines();
    QFont font = QApplication::font();
    font.setPixelSize(std::clamp(size.width() / 40, 12, 48));
    const QFontMetrics metrics(font);
    const int margin = metrics.height() / 2;
    const int textWidth = std::max(1, size.width() - 2 * margin);
    // Lines wrap rather than lose their end on a narrow picture.
    QList<QRect> boxes;
    int textHeight = 2 * margin;
    for (const QString &line : lines) {
        boxes.append(metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, line));
        textHeight += boxes.constLast().height();
    }
    QImage image(size.width(), size.height() + textHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    MicrographView::drawScene(painter, picture, whole, m_view->overlay(), m_view->calibration(), true);
    painter.setPen(Qt::black);
    int y = size.height() + margin;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        painter.drawText(QRect(margin, y, textWidth, boxes.at(i).height()), Qt::TextWordWrap, lines.at(i));
        y += boxes.at(i).height();
    }
    return image;
}

namespace {

void paintFitted(QPaintDevice *device, const QRect &pageArea, const QImage &image)
{
    QPainter painter(device);
    const QSize fitted = image.size().scaled(pageArea.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(pageArea.topLeft(), fitted), image);
}

} // namespace

void MicrographWindow::saveFigure(const QString &file) const
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    const QImage image = composeFigure();
    if (suffix == u"pdf"_s) {
        QPdfWriter writer(file);
        writer.setTitle(windowTitle());
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        paintFitted(&writer, QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()),
                    image);
        if (!QFileInfo(file).isFile()) {
            throw AtlasError(u"Не удалось записать файл «%1»"_s.arg(QFileInfo(file).fileName()));
        }
        return;
    }
    if (suffix != u"png"_s) {
        throw AtlasError(u"Сохранить можно в файл PNG или PDF"_s);
    }
    if (!image.save(file, "PNG")) {
        throw AtlasError(u"Не удалось записать файл «%1»"_s.arg(QFileInfo(file).fileName()));
    }
}

void MicrographWindow::printFigure(QPrinter *printer) const
{
    paintFitted(printer, QRect(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()),
                composeFigure());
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
