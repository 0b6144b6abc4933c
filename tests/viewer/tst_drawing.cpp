// The program's style and the result list draw as the standard ones do: the
// same pixels, got another way.
#include "viewer/ProgramStyle.h"
#include "viewer/RecordIndicatorHeader.h"
#include "viewer/ResultList.h"

#include <QAbstractEventDispatcher>
#include <QHeaderView>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStringListModel>
#include <QStyleFactory>
#include <QStyleOptionSlider>
#include <QTableView>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace tevrolan;

namespace {

QImage drawScrollBar(QStyle *style, QScrollBar *bar)
{
    QStyleOptionSlider option;
    option.initFrom(bar);
    option.rect = bar->rect();
    option.orientation = bar->orientation();
    option.minimum = bar->minimum();
    option.maximum = bar->maximum();
    option.sliderPosition = bar->sliderPosition();
    option.sliderValue = bar->value();
    option.singleStep = bar->singleStep();
    option.pageStep = bar->pageStep();
    option.subControls = QStyle::SC_All;
    option.activeSubControls = QStyle::SC_ScrollBarSlider;
    option.state |= QStyle::State_MouseOver;
    QImage image(bar->size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    style->drawComplexControl(QStyle::CC_ScrollBar, &option, &painter, bar);
    return image;
}

// Titles as the list shows them: short, long enough to be cut, empty; more
// than a page of them.
QStandardItemModel *titles(QObject *parent)
{
    auto *model = new QStandardItemModel(parent);
    const QStringList rows{
        u"Рис. 11. Феррит"_s, u"Рис. 23. Сталь 45 после закалки в воде и высокого отпуска: сорбит отпуска, ×500"_s,
        QString(), u"Рис. 40. Серый чугун на перлитной основе с пластинчатым графитом"_s, u"Table 7"_s};
    for (int page = 0; page < 5; ++page) {
        for (const QString &row : rows) {
            model->appendRow(new QStandardItem(page == 0 || row.isEmpty() ? row : row + u" (%1)"_s.arg(page)));
        }
    }
    return model;
}

} // namespace

class TestDrawing : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void scrollBarInBands_data();
    void scrollBarInBands();
    void shorterScrollBarsDrawnAlike();
    void deferredIconIsTheStandardOne();
    void resultListDrawsTitlesAsTheStyleDoes_data();
    void resultListDrawsTitlesAsTheStyleDoes();
    void headersDrawSectionsAsTheStyleDoes_data();
    void headersDrawSectionsAsTheStyleDoes();
    void columnTitlesMeasureAsTheStandardHeader_data();
    void columnTitlesMeasureAsTheStandardHeader();
    void refilledListDrawnOnce_data();
    void refilledListDrawnOnce();
};

void TestDrawing::scrollBarInBands_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("value");
    QTest::newRow("result list height") << Qt::Vertical << 545 << 30;
    QTest::newRow("one band") << Qt::Vertical << ProgramStyle::kBandHeight << 0;
    QTest::newRow("a band and a row") << Qt::Vertical << ProgramStyle::kBandHeight + 1 << 99;
    QTest::newRow("tall, slider at the end") << Qt::Vertical << 1000 << 100;
    QTest::newRow("horizontal") << Qt::Horizontal << 700 << 50;
}

void TestDrawing::scrollBarInBands()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, length);
    QFETCH(int, value);
    const std::unique_ptr<QStyle> base(QStyleFactory::create(u"Fusion"_s));
    ProgramStyle program;
    QScrollBar bar(orientation);
    bar.setRange(0, 100);
    bar.setPageStep(17);
    bar.setValue(value);
    bar.resize(orientation == Qt::Vertical ? QSize(16, length) : QSize(length, 16));
    // The program's style stands on the platform's; here both are Fusion.
    QCOMPARE(program.baseStyle()->name(), base->name());
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    // Drawn again from the cached bands; then moved, longer and in another
    // colour, each drawn afresh.
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    bar.setValue(100 - value);
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    bar.setRange(0, 1000);
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    QPalette palette = bar.palette();
    palette.setColor(QPalette::Button, Qt::darkCyan);
    bar.setPalette(palette);
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
}

void TestDrawing::shorterScrollBarsDrawnAlike()
{
    const std::unique_ptr<QStyle> base(QStyleFactory::create(u"Fusion"_s));
    ProgramStyle program;
    QScrollBar bar(Qt::Vertical);
    bar.setRange(0, 40);
    bar.setPageStep(25);
    bar.resize(16, 545);
    // Drawn at its top, as a refilled list shows it; then with each shorter
    // range, as a search shortens the list.
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    for (const int maximum : {39, 20, 1}) {
        bar.setRange(0, maximum);
        QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
    }
    // Scrolled down, a shorter range.
    bar.setRange(0, 30);
    bar.setValue(10);
    QCOMPARE(drawScrollBar(&program, &bar), drawScrollBar(base.get(), &bar));
}

void TestDrawing::deferredIconIsTheStandardOne()
{
    const std::unique_ptr<QStyle> base(QStyleFactory::create(u"Fusion"_s));
    ProgramStyle program;
    for (const auto which :
         {QStyle::SP_ToolBarHorizontalExtensionButton, QStyle::SP_MessageBoxQuestion, QStyle::SP_DialogOkButton}) {
        const QIcon deferred = program.standardIcon(which);
        const QIcon standard = base->standardIcon(which);
        QCOMPARE(deferred.isNull(), standard.isNull());
        QCOMPARE(deferred.availableSizes(), standard.availableSizes());
        QCOMPARE(deferred.pixmap(32).toImage(), standard.pixmap(32).toImage());
        // A copy made before the icon is first needed is the same icon too.
        const QIcon copy = program.standardIcon(which);
        const QIcon copied = copy;
        QCOMPARE(copied.pixmap(16).toImage(), standard.pixmap(16).toImage());
    }
}

void TestDrawing::resultListDrawsTitlesAsTheStyleDoes_data()
{
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<bool>("alternating");
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<QString>("styleSheet");
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("no current record") << -1 << false << false << 0 << QString() << Qt::LeftToRight;
    QTest::newRow("long title current, list focused") << 1 << true << false << 0 << QString() << Qt::LeftToRight;
    QTest::newRow("short title current, list not focused") << 0 << false << false << 0 << QString() << Qt::LeftToRight;
    QTest::newRow("alternating rows") << 3 << false << true << 0 << QString() << Qt::LeftToRight;
    QTest::newRow("scrolled down and sideways") << 12 << false << false << 9 << QString() << Qt::LeftToRight;
    // A skin's style sheet reaches other controls, and its style draws the list.
    QTest::newRow("under a skin's style sheet")
        << 2 << true << false << 0
        << u"*[skinSection=\"EDIT\"] { background-color: #ffffff; border: 1px solid #7f9fc8; }"_s << Qt::LeftToRight;
    QTest::newRow("right to left") << 1 << false << false << 0 << QString() << Qt::RightToLeft;
}

void TestDrawing::resultListDrawsTitlesAsTheStyleDoes()
{
    QFETCH(int, current);
    QFETCH(bool, focused);
    QFETCH(bool, alternating);
    QFETCH(int, scrolled);
    QFETCH(QString, styleSheet);
    QFETCH(Qt::LayoutDirection, direction);
    qApp->setStyleSheet(styleSheet);
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    // The same list twice, set up alike; the second is drawn by the table and
    // the standard delegate alone.
    QWidget window;
    window.setLayoutDirection(direction);
    // Takes the focus when the window comes up, so that neither list has it unless asked.
    QLineEdit elsewhere(&window);
    QTableView ours(&window);
    QTableView standard(&window);
    for (QTableView *grid : {&ours, &standard}) {
        setUpResultList(grid, titles(grid));
        grid->setAlternatingRowColors(alternating);
        grid->resize(358, 200);
    }
    standard.setItemDelegate(new QStyledItemDelegate(&standard));
    standard.setGridStyle(Qt::SolidLine);
    window.resize(800, 240);
    ours.move(0, 20);
    standard.move(400, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QTableView *grid : {&ours, &standard}) {
        if (current >= 0) {
            grid->setCurrentIndex(grid->model()->index(current, 0));
        }
        grid->verticalScrollBar()->setValue(scrolled);
        grid->horizontalScrollBar()->setValue(scrolled);
    }
    if (focused) {
        ours.setFocus();
    }
    const auto grabbed = [](QTableView &grid) { return grid.viewport()->grab().toImage(); };
    const QImage first = grabbed(ours);
    if (focused) {
        // Focus is the one thing the two cannot share at once: the standard list is drawn as focused as well.
        standard.setFocus();
    }
    QCOMPARE(first, grabbed(standard));
    // Drawn again from the cached pictures, the same.
    if (focused) {
        ours.setFocus();
    }
    QCOMPARE(grabbed(ours), first);
}

void TestDrawing::headersDrawSectionsAsTheStyleDoes_data()
{
    QTest::addColumn<Qt::Orientation>("orientation");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("scrolled");
    QTest::addColumn<QString>("styleSheet");
    const QString skin = u"*[skinSection=\"EDIT\"] { background-color: #ffffff; border: 1px solid #7f9fc8; }"_s;
    QTest::newRow("record indicator, more than a page") << Qt::Vertical << 25 << 0 << QString();
    QTest::newRow("record indicator, less than a page: the last section shows") << Qt::Vertical << 4 << 0 << QString();
    QTest::newRow("record indicator, scrolled to the last section") << Qt::Vertical << 25 << 25 << QString();
    QTest::newRow("record indicator, under a skin's style sheet") << Qt::Vertical << 25 << 0 << skin;
    QTest::newRow("column title") << Qt::Horizontal << 25 << 0 << QString();
    QTest::newRow("column title, under a skin's style sheet") << Qt::Horizontal << 25 << 0 << skin;
}

void TestDrawing::headersDrawSectionsAsTheStyleDoes()
{
    QFETCH(Qt::Orientation, orientation);
    QFETCH(int, rows);
    QFETCH(int, scrolled);
    QFETCH(QString, styleSheet);
    qApp->setStyleSheet(styleSheet);
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    // The headers as the standard ones draw them in place: no pictures, no triangle.
    class InPlace final : public QHeaderView
    {
    public:
        explicit InPlace(QWidget *parent) : QHeaderView(Qt::Vertical, parent)
        {
            setSectionsClickable(false);
            setHighlightSections(false);
            setSectionResizeMode(QHeaderView::Fixed);
        }
        QSize sizeHint() const override { return {12, defaultSectionSize()}; }
    };
    QWidget window;
    // Takes the focus when the window comes up: with it, a list marks its first record.
    QLineEdit elsewhere(&window);
    QTableView ours(&window);
    QTableView standard(&window);
    auto *model = new QStandardItemModel(rows, 1, &window);
    model->setVerticalHeaderLabels(QStringList(rows, QString()));
    model->setHorizontalHeaderLabels({u"Название таблицы"_s});
    for (QTableView *grid : {&ours, &standard}) {
        // As the window definition sets the list's column titles.
        grid->horizontalHeader()->setHighlightSections(false);
        grid->horizontalHeader()->setStretchLastSection(false);
        setUpResultList(grid, model);
        grid->resize(358, 200);
    }
    auto *inPlace = new InPlace(&standard);
    standard.setVerticalHeader(inPlace);
    inPlace->setDefaultSectionSize(ours.verticalHeader()->defaultSectionSize());
    auto *titles = new QHeaderView(Qt::Horizontal, &standard);
    titles->setSectionsClickable(true);
    titles->setHighlightSections(false);
    standard.setHorizontalHeader(titles);
    titles->setDefaultSectionSize(ours.horizontalHeader()->defaultSectionSize());
    window.resize(800, 240);
    ours.move(0, 20);
    standard.move(400, 20);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (QTableView *grid : {&ours, &standard}) {
        grid->verticalScrollBar()->setValue(scrolled);
    }
    const auto grabbed = [orientation](QTableView &grid) {
        QHeaderView *header = orientation == Qt::Vertical ? grid.verticalHeader() : grid.horizontalHeader();
        return header->viewport()->grab().toImage();
    };
    const QImage first = grabbed(ours);
    QCOMPARE(first.size(), grabbed(standard).size());
    QCOMPARE(first, grabbed(standard));
    // Drawn again from the cached pictures, the same.
    QCOMPARE(grabbed(ours), first);
    // A shorter list: a section that was in the middle is now the last one.
    model->setRowCount(3);
    QCOMPARE(grabbed(ours), grabbed(standard));
}

void TestDrawing::columnTitlesMeasureAsTheStandardHeader_data()
{
    QTest::addColumn<QString>("change");
    QTest::newRow("the list refilled, the same title") << u"refilled"_s;
    QTest::newRow("a title on two lines") << u"title"_s;
    QTest::newRow("a larger font") << u"font"_s;
    QTest::newRow("a style sheet with room around the title") << u"style sheet"_s;
    QTest::newRow("a second column") << u"column"_s;
    QTest::newRow("the taller second column hidden") << u"hidden"_s;
}

// The header keeps its measure across refillings; whatever else changes, it
// must measure as a standard header does.
void TestDrawing::columnTitlesMeasureAsTheStandardHeader()
{
    QFETCH(QString, change);
    const auto restore = qScopeGuard([] { qApp->setStyleSheet(QString()); });
    QStandardItemModel model(5, 1);
    model.setHorizontalHeaderLabels({u"Название таблицы"_s});
    QWidget window;
    QTableView ours(&window);
    QTableView standard(&window);
    setUpResultList(&ours, &model);
    standard.setModel(&model);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(ours.horizontalHeader()->sizeHint(), standard.horizontalHeader()->sizeHint());
    QSize before = ours.horizontalHeader()->sizeHint();

    if (change == u"refilled"_s) {
        model.clear();
        model.setRowCount(3);
        model.setHorizontalHeaderLabels({u"Название таблицы"_s});
    } else if (change == u"title"_s) {
        model.setHeaderData(0, Qt::Horizontal, u"Название\nтаблицы"_s);
    } else if (change == u"font"_s) {
        QFont larger = window.font();
        larger.setPixelSize(30);
        window.setFont(larger);
    } else if (change == u"style sheet"_s) {
        qApp->setStyleSheet(u"QHeaderView::section { padding: 12px; }"_s);
    } else if (change == u"column"_s) {
        model.setHorizontalHeaderLabels({u"Название таблицы"_s, u"Раздел\nатласа\nфигуры"_s});
    } else if (change == u"hidden"_s) {
        model.setHorizontalHeaderLabels({u"Название\nтаблицы"_s, u"Раздел\nатласа\nфигуры"_s});
        QCOMPARE(ours.horizontalHeader()->sizeHint(), standard.horizontalHeader()->sizeHint());
        before = ours.horizontalHeader()->sizeHint();
        ours.setColumnHidden(1, true);
        standard.setColumnHidden(1, true);
    }
    const QSize measured = ours.horizontalHeader()->sizeHint();
    QCOMPARE(measured, standard.horizontalHeader()->sizeHint());
    // Each change but the refilling changes the measure, so a header that kept it would fail above.
    QCOMPARE(measured == before, change == u"refilled"_s);
}

void TestDrawing::refilledListDrawnOnce_data()
{
    QTest::addColumn<int>("before");
    QTest::addColumn<int>("after");
    // At its size the list shows about ten rows.
    QTest::newRow("shorter, still with a scroll bar") << 60 << 40;
    QTest::newRow("longer, still with a scroll bar") << 40 << 60;
    QTest::newRow("the scroll bar goes") << 60 << 5;
    QTest::newRow("the scroll bar comes") << 5 << 60;
    QTest::newRow("shorter, no scroll bar") << 5 << 3;
    QTest::newRow("the same count") << 40 << 40;
    QTest::newRow("emptied") << 40 << 0;
}

// A search refills the list at every keystroke: it is laid out for its new
// rows before it is drawn, and drawn once.
void TestDrawing::refilledListDrawnOnce()
{
    QFETCH(int, before);
    QFETCH(int, after);
    const auto rows = [](int count, const QString &word) {
        QStringList list;
        for (int i = 0; i < count; ++i) {
            list.append(u"Рис. %1. %2"_s.arg(i + 1).arg(word));
        }
        return list;
    };
    QStringListModel model(rows(before, u"Феррит"_s));
    QTableView grid;
    setUpResultList(&grid, &model);
    grid.resize(358, 200);
    grid.show();
    QVERIFY(QTest::qWaitForWindowExposed(&grid));
    class PaintCounter final : public QObject
    {
    public:
        int count = 0;
        bool eventFilter(QObject *, QEvent *event) override
        {
            count += event->type() == QEvent::Paint;
            return false;
        }
    } paints;
    grid.viewport()->installEventFilter(&paints);
    // Everything the refill sets going, and nothing more to wait for.
    const auto untilIdle = [] {
        QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
        for (int round = 0; round < 100 && dispatcher->processEvents(QEventLoop::AllEvents); ++round) {
        }
    };
    untilIdle();
    paints.count = 0;
    model.setStringList(rows(after, u"Перлит"_s));
    untilIdle();
    QCOMPARE(paints.count, 1);
    QCOMPARE(grid.verticalScrollBar()->isVisible(), grid.verticalHeader()->length() > grid.viewport()->height());
}

QTEST_MAIN(TestDrawing)
#include "tst_drawing.moc"
