#include "app/TForm1.h"

#include "app/AccessibleControls.h"
#include "app/ActivationTracker.h"
#include "app/AppLogging.h"
#include "app/Credits.h"
#include "app/ErrorBox.h"
#include "app/KeyboardLayout.h"
#include "app/LayoutRule.h"
#include "app/StatusClock.h"
#include "app/TreeLinesStyle.h"
#include "app/WindowPropertyWatcher.h"
#include "app/skin/SkinManager.h"
#include "app/skin/SkinProvider.h"
#include "content/AtlasDatabase.h"
#include "content/AtlasError.h"
#include "content/ListQuery.h"
#include "resources/Artwork.h"
#include "resources/Pictures.h"
#include "viewer/ContentsTree.h"
#include "viewer/ControlClick.h"
#include "viewer/ControlKeys.h"
#include "viewer/DocumentPane.h"
#include "viewer/DroppedPicture.h"
#include "viewer/ResultList.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MicrographWindow.h"
#include "viewer/micrograph/PictureChoice.h"

#include "ui_Unit1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDateTime>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QTimer>
#include <QWindow>

#include <utility>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

constexpr int kClientWidth = 1017;
constexpr int kClientHeight = 726;

const QString kListQueryText = u"select * from main"_s;

} // namespace

namespace {

// The window is drawn in "MS Sans Serif"; where it is missing, a face of the same metrics keeps the captions in their
// boxes.
void substituteWindowsFonts()
{
    static const bool done = [] {
        QFont::insertSubstitutions(u"MS Sans Serif"_s, {u"Liberation Sans"_s, u"Arimo"_s, u"DejaVu Sans"_s});
        return true;
    }();
    Q_UNUSED(done);
}

} // namespace

TForm1::TForm1(const QString &atlasFolder, EngineChoice engines, QWidget *parent)
    : QMainWindow(parent), ui(std::make_unique<Ui::TForm1>())
{
    substituteWindowsFonts();
    installAccessibleControls();
    ui->setupUi(this);
    ui->WebBrowser1->setEngineChoice(engines);
    // The connection is part of the window's definition: it opens while the
    // window is created, and a failure here means there is no window.
    ADOConnection1 = std::make_unique<AtlasDatabase>(atlasFolder);
    ADOQuery1 = new ListQuery(this);
    m_viewer = std::make_unique<DocumentViewer>(ui->WebBrowser1, atlasFolder);
    m_search = std::make_unique<SearchController>(SearchController::Targets{
        &m_filterExpression, ADOQuery1, ui->sPageControl1, ui->sTabSheet1, ui->sTabSheet2, m_viewer.get()});
    sSkinManager1 = new SkinManager(this);
    sSkinProvider1 = new SkinProvider(this);
    configureControls();
    bindHandlers();
    FormCreate();
}

TForm1::~TForm1()
{
    // A print may still be running: the engine goes before the printer it paints on.
    delete ui->WebBrowser1;
    // A list still being read reads from the database, which goes first.
    ADOQuery1->close();
}

void TForm1::configureControls()
{
    resize(kClientWidth, kClientHeight + ui->MainMenu1->sizeHint().height());

    ui->Image1->setPixmap(QPixmap::fromImage(readPicture(Artwork::bannerPath())));
    ui->Image3->setPixmap(QPixmap::fromImage(readPicture(Artwork::fillerPath())));

    ContentsTree::populate(ui->sTreeView1);
    auto *treeStyle = new TreeLinesStyle;
    treeStyle->setParent(ui->sTreeView1);
    ui->sTreeView1->setStyle(treeStyle);
    // The selection shows only while the tree has the focus.
    QPalette treePalette = ui->sTreeView1->palette();
    treePalette.setColor(QPalette::Inactive, QPalette::Highlight,
                         treePalette.color(QPalette::Inactive, QPalette::Base));
    treePalette.setColor(QPalette::Inactive, QPalette::HighlightedText,
                         treePalette.color(QPalette::Inactive, QPalette::Text));
    ui->sTreeView1->setPalette(treePalette);

    setUpResultList(ui->DBGrid1, ADOQuery1);

    m_timePanel = new QLabel(ui->sStatusBar1);
    m_timePanel->setObjectName(u"sStatusBar1Panel0"_s);
    m_timePanel->setFixedWidth(150);
    // The last panel runs to the right edge, so the date is never cut.
    m_datePanel = new QLabel(ui->sStatusBar1);
    m_datePanel->setObjectName(u"sStatusBar1Panel1"_s);
    m_datePanel->setMinimumWidth(50);
    ui->sStatusBar1->addWidget(m_timePanel);
    ui->sStatusBar1->addWidget(m_datePanel, 1);
    ui->sStatusBar1->setFixedHeight(19);

    Timer1 = new QTimer(this);
    Timer1->setObjectName(u"Timer1"_s);
    Timer1->setInterval(1000);

    // What a screen reader calls them: what the window shows beside or above them.
    ui->Edit1->setAccessibleName(ui->Label1->text());
    ui->sTreeView1->setAccessibleName(ui->sPageControl1->tabText(ui->sPageControl1->indexOf(ui->sTabSheet1)));
    ui->DBGrid1->setAccessibleName(ADOQuery1->headerData(0, Qt::Horizontal).toString());

    // The search box, the page control's tabs, the control of its page (the
    // tree or the list, whichever is on show), the document pane, and round.
    ui->sTreeView1->setTabKeyNavigation(false);
    setTabOrder(ui->Edit1, ui->sPageControl1);
    setTabOrder(ui->sPageControl1, ui->sTreeView1);
    setTabOrder(ui->sTreeView1, ui->DBGrid1);
    setTabOrder(ui->DBGrid1, ui->WebBrowser1);
    ui->Edit1->setFocus();
}

void TForm1::bindHandlers()
{
    m_activation = new ActivationTracker(this);
    connect(m_activation, &ActivationTracker::activated, this, [this] { runGuarded([this] { FormActivate(); }); });
    connect(ui->Edit1, &QLineEdit::textChanged, this, [this] { runGuarded([this] { Edit1Change(); }); });
    // A long list is still being read when the activation handler ends; a
    // failure to read it comes to the same error box later.
    connect(ADOQuery1, &ListQuery::openFailed, this,
            [this] { runGuarded([this] { std::rethrow_exception(ADOQuery1->takeOpenFailure()); }); });
    connect(new ControlClick(ui->sTreeView1->viewport()), &ControlClick::clicked, this,
            [this] { runGuarded([this] { sTreeView1Click(); }); });
    connect(new ControlKeys(ui->sTreeView1), &ControlKeys::returnPressed, this,
            [this] { runGuarded([this] { sTreeView1Click(); }); });
    connect(new ControlKeys(ui->DBGrid1), &ControlKeys::returnPressed, this, [this] {
        if (ui->DBGrid1->currentIndex().isValid()) {
            runGuarded([this] { DBGrid1CellClick(ui->DBGrid1->currentIndex()); });
        }
    });
    connect(ui->DBGrid1, &QTableView::clicked, this,
            [this](const QModelIndex &index) { runGuarded([this, index] { DBGrid1CellClick(index); }); });
    connect(Timer1, &QTimer::timeout, this, [this] { runGuarded([this] { Timer1Timer(); }); });
    connect(ui->N2, &QAction::triggered, this, [this] { runGuarded([this] { N2Click(); }); });
    connect(ui->N4, &QAction::triggered, this, [this] { runGuarded([this] { N4Click(); }); });
    connect(ui->N5, &QAction::triggered, this, [this] { runGuarded([this] { N5Click(); }); });
    connect(ui->WebBrowser1, &DocumentPane::engineFailed, this,
            [](const QString &message) { runGuarded([&message] { throw AtlasError(message); }); });
    connect(ui->WebBrowser1, &DocumentPane::pictureFileDropped, this,
            [this](const QString &file) { runGuarded([this, &file] { openPictureFile(file); }); });
    connect(ui->WebBrowser1, &DocumentPane::pictureRequested, this,
            [this](const PictureRequest &request) { runGuarded([this, &request] { openMicrograph(request); }); });
    connect(ui->WebBrowser1, &DocumentPane::printFinished, this, [](bool ok) {
        runGuarded([ok] {
            if (!ok) {
                throw AtlasError(u"Не удалось напечатать документ"_s);
            }
        });
    });
    Timer1->start();
}

void TForm1::FormCreate()
{
    activateRussianLayout();
    sSkinManager1->setSkinDirectory(m_viewer->atlasFolder() + u"skins/"_s);
    sSkinManager1->setSkinName(u"nextalpha"_s);
    sSkinManager1->setActive(true);
}

void TForm1::FormResize()
{
    LayoutInput in;
    const QSize outer = outerSize();
    in.outerWidth = outer.width();
    in.outerHeight = outer.height();
    m_laidOutFor = outer;
    in.panelWidth = ui->Panel1->width();
    in.panelHeight = ui->Panel1->height();
    in.statusBarHeight = ui->sStatusBar1->height();
    in.pageControlWidth = ui->sPageControl1->width();
    in.image1Width = ui->Image1->width();
    const LayoutResult r = layoutRule(in);

    ui->sPageControl1->setGeometry(r.pageControlLeft, ui->sPageControl1->y(), ui->sPageControl1->width(),
                                   r.pageControlHeight);
    ui->WebBrowser1->setGeometry(r.paneLeft, r.paneTop, r.paneWidth, r.paneHeight);
    // The tree takes the rule's height but never more than its page, so its
    // scroll bars stay within reach.
    ui->sTreeView1->setMaximumHeight(qMax(0, r.treeHeight));
    ui->Image1->move(r.image1Left, ui->Image1->y());
    ui->Image3->setGeometry(r.image3Left, ui->Image3->y(), r.image3Width, ui->Image3->height());
}

void TForm1::FormActivate()
{
    FormResize();
    {
        // Clearing the box is a change of its text even when it is empty
        // already; the search handler runs here, inside this handler.
        // setText, unlike clear(), also drops the box's undo history, which
        // otherwise keeps every character typed or pasted for the whole session.
        const QSignalBlocker blocker(ui->Edit1);
        ui->Edit1->setText(QString());
    }
    Edit1Change();
    // A start page the viewer refuses (a link out of the atlas folder) is said
    // in its own box; the rest of the view is reset all the same.
    runGuarded([this] { m_viewer->showStartPage(); });
    ui->sPageControl1->setCurrentWidget(ui->sTabSheet1);
    m_filterExpression = ui->Edit1->text();
    m_listQueryText = kListQueryText;
    openList(m_listQueryText);
    qCInfo(lcApp) << "view reset";
}

void TForm1::openList(const QString &queryText)
{
    ADOQuery1->open(*ADOConnection1, queryText);
}

void TForm1::sTreeView1Click()
{
    const int id = ContentsTree::selectedId(ui->sTreeView1);
    if (id == 0) {
        return;
    }
    m_viewer->showDocument(ADOConnection1->documentPathOf(id));
}

void TForm1::Edit1Change()
{
    m_search->textChanged(ui->Edit1->text());
}

void TForm1::DBGrid1CellClick(const QModelIndex & /*column*/)
{
    m_viewer->showDocument(ADOQuery1->documentPath(ui->DBGrid1->currentIndex().row()));
}

void TForm1::Timer1Timer()
{
    const QLocale locale = clockLocale(QLocale::system());
    const QTime time = QTime::currentTime();
    m_timePanel->setText(timePanelText(time, longTimeFormat(locale), locale));
    const QDate date = QDate::currentDate();
    m_datePanel->setText(datePanelText(date, locale.dateFormat(QLocale::ShortFormat), locale));
    qCDebug(lcApp).noquote() << "clock tick:" << m_timePanel->text() << '|' << m_datePanel->text();
}

void TForm1::N2Click()
{
    QApplication::beep();
    QMessageBox box(QMessageBox::Warning, u"Warning"_s, u"Вы действительно хотите выйти из программы?"_s,
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setObjectName(u"ExitQuestion"_s);
    box.button(QMessageBox::Yes)->setText(u"&Yes"_s);
    box.button(QMessageBox::No)->setText(u"&No"_s);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    ActivationTracker::markReturnsActivation(&box);
    if (box.exec() == QMessageBox::Yes) {
        close();
    }
}

void TForm1::N4Click()
{
    if (ui->WebBrowser1->isPrinting()) {
        throw AtlasError(u"Документ уже печатается"_s);
    }
    QPrintDialog dialog(printer(), this);
    if (dialog.exec() != QDialog::Accepted) {
        return;
    }
    if (!ui->WebBrowser1->print(m_printer.get())) {
        throw AtlasError(u"Документ уже печатается"_s);
    }
}

QPrinter *TForm1::printer()
{
    // Made at the first print: the printing system costs start-up time and memory.
    if (!m_printer) {
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    }
    return m_printer.get();
}

void TForm1::N5Click()
{
    QMessageBox box(m_aboutOwner);
    box.setObjectName(u"AboutBox"_s);
    box.setWindowTitle(u"О программе "_s + Credits::applicationName);
    box.setIconPixmap(QPixmap::fromImage(readPicture(Artwork::iconPath())));
    box.setText(Credits::applicationName);
    box.setInformativeText(Credits::otherText());
    // Wide enough that each of the two credit lines stays on one line.
    box.setStyleSheet(u"QLabel#qt_msgbox_informativelabel { min-width: 20em; }"_s);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

void TForm1::openMicrograph(const PictureRequest &request)
{
    MicrographWindow::open(
        withOriginalPicture(request), [this] { return atlasFigures(*ADOConnection1, m_viewer->atlasFolder()); }, this);
}

void TForm1::openPictureFile(const QString &file)
{
    MicrographWindow::openFile(
        file, [this] { return atlasFigures(*ADOConnection1, m_viewer->atlasFolder()); }, this);
}

void TForm1::dragEnterEvent(QDragEnterEvent *event)
{
    if (MicrographWindow::droppedFile(event->mimeData())) {
        event->acceptProposedAction();
    }
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // The micrograph windows go with this one: each asks first about measurements not saved.
    if (!MicrographWindow::closeAll(this)) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

void TForm1::dropEvent(QDropEvent *event)
{
    if (const std::optional<QString> file = MicrographWindow::droppedFile(event->mimeData())) {
        event->acceptProposedAction();
        runGuarded([this, &file] { openPictureFile(*file); });
    }
}

void TForm1::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // The header is aligned to the top edge and spans the client width.
    ui->Panel1->setGeometry(0, 0, width(), ui->Panel1->height());
    runGuarded([this] { FormResize(); });
}

QSize TForm1::outerSize() const
{
    // Asked of the window itself: the widget keeps the frame it last heard
    // of until it is next moved. A frame smaller than the window inside it is
    // one the window manager had not sized yet; the window alone is nearer.
    const QSize frame = windowHandle() ? windowHandle()->frameGeometry().size() : frameGeometry().size();
    return frame.expandedTo(size());
}

void TForm1::relayOutForFrame()
{
    if (outerSize() != m_laidOutFor) {
        runGuarded([this] { FormResize(); });
    }
}

bool TForm1::eventFilter(QObject *watched, QEvent *event)
{
    // A window manager frames the window once it is mapped, after the first
    // layout. The rule measures the window with its frame, so it runs again
    // when the window is exposed, before its first frame is drawn, and when
    // the window manager announces the frame's extents. Not when the window
    // is moved into its frame: the frame may not have its size yet then, and
    // the size reported is kept until the window is next moved or resized.
    if (watched == windowHandle() && event->type() == QEvent::Expose) {
        relayOutForFrame();
    }
    return QMainWindow::eventFilter(watched, event);
}

void TForm1::showEvent(QShowEvent *event)
{
    if (windowHandle() != nullptr && !std::exchange(m_watchingFrame, true)) {
        windowHandle()->installEventFilter(this);
        new WindowPropertyWatcher(windowHandle(), [this] { relayOutForFrame(); });
    }
    if (!m_centred && !isMaximized() && screen() != nullptr) {
        m_centred = true;
        QRect frame = frameGeometry();
        frame.moveCenter(screen()->availableGeometry().center());
        move(frame.topLeft());
    }
    QMainWindow::showEvent(event);
    if (!event->spontaneous()) {
        activateWindow();
        m_activation->firstShown();
    }
}

void TForm1::paintEvent(QPaintEvent *event)
{
    QMainWindow::paintEvent(event);
    if (!std::exchange(m_iconSet, true)) {
        // Decoding the icon's six sizes and handing them to the window system
        // held the first frame back by some 20 ms; the icon follows it instead.
        QTimer::singleShot(0, this, [this] { setWindowIcon(Artwork::windowIcon()); });
    }
}

} // namespace tevrolan
