/*
 * Drives the real main window through synthetic mouse, key, drop and menu events, and checks the
 * page shown, the result list, the layout, the dialogs and the exit code. One database fixture is
 * built at the start and shared by the tests, while a new window pair is made for each test row.
 * Errors go to a list instead of a box, so a test can count them. Modal questions block the call
 * that raises them, so their answer has to be armed beforehand with a timer. Tests that depend on
 * the page engine get it through the name of their data row, which init() reads before it builds
 * the window.
 */
#include "app/ErrorBox.h"
#include "app/LayoutRule.h"
#include "app/QtTranslations.h"
#include "app/RussianFileDialogs.h"
#include "app/StatusClock.h"
#include "app/TForm1.h"
#include "app/TForm2.h"
#include "common/AtlasFixture.h"
#include "common/EngineAxis.h"
#include "content/ListQuery.h"
#include "viewer/DocumentPane.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographWindow.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCryptographicHash>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QOpenGLContext>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace tevrolan;
using tevrolan::test::AtlasFixture;

namespace {

// Runs `answer` on the next modal dialog as soon as it is up, the way a user would answer it.
QTimer *answerNextModal(std::function<void(QWidget *)> answer)
{
    // Must be called before the step that opens the dialog, since that step does not return until
    // the dialog is closed. The timer polls every 10 ms inside the dialog's own event loop and
    // deletes itself once it has answered. If no dialog comes, it goes on polling and the caller
    // has to delete the returned timer.
    auto *timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            // Stopped before the answer runs: an answer may wait on events itself, and a timer
            // still running would then answer the same box a second time.
            timer->stop();
            timer->deleteLater();
            answer(modal);
        }
    });
    timer->start();
    return timer;
}

// Types text as key events, one character at a time (QTest::keyClicks knows ASCII only).
void typeText(QWidget *widget, const QString &text)
{
    // The character travels as the event's text with key code 0, so Cyrillic needs no key mapping.
    // Each character is a separate edit, so a filter that follows the text runs once per letter,
    // as it does for a user.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void clickButton(QWidget *box, const QString &text)
{
    // The text has to match exactly, mnemonic ampersand included: "&No" finds the button, "No"
    // does not. The search covers nested children, because a message box keeps its buttons inside
    // an inner button box.
    for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
        if (button->text() == text) {
            button->click();
            return;
        }
    }
    QFAIL(qPrintable(u"no button "_s + text));
}

} // namespace

// Qt Test runs the private slots in the order they are declared. initTestCase() runs once, while
// init() and cleanup() run around every data row, so a test with two engine rows gets two separate
// windows. Values that a test leaves in the fixture stay there for the tests after it.
class TestMainWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    // A slot with the suffix _data fills the table for the test of the same name and is not run as
    // a test itself.
    void layoutRule_data();
    void layoutRule();
    void clockTexts_data();
    void clockTexts();

    void startState();
    // The engine value in these rows is not fetched by the test. Only the row's tag matters,
    // because init() compares it with the known engine tags.
    void treeClicks_data() { engineRows(); }
    void treeClicks();
    void clicksAnywhereInTheTreeShowTheSelection();
    void gridClicks_data() { engineRows(); }
    void gridClicks();
    void resultListHasACurrentRecord();
    void failureInHandlerKeepsPage_data() { engineRows(); }
    void failureInHandlerKeepsPage();
    void maximiseAndRestore();
    void searchFromTheBox();
    void exitDeclinedResetsView();
    void exitConfirmedCloses();
    void closeButtonAsksNothing();
    void platformDialogsDoNotReset();
    void returningFromAnotherApplicationDoesNotReset();
    void secondPrintRequestIsRefused_data() { engineRows(); }
    void secondPrintRequestIsRefused();
    void pageNeedingBrowserSwitchesEngine();
    void aboutBox();
    void menuStructure();
    void qtTextsAreRussian();
    void fileDialogsAreRussian();
    void droppedPictureOpensAMicrographWindow_data();
    void droppedPictureOpensAMicrographWindow();
    void closingAsksForAMicrographsMeasurements();
    void creationFailureExitsWithCode1_data();
    void creationFailureExitsWithCode1();

private:
    // The tests of the pane's behaviour run with each engine; init() makes the window with the row's engine.
    static void engineRows()
    {
        // The column has to exist before the first row is added, as newRow() streams its value
        // into it.
        test::addEngineColumn();
        for (const EngineChoice engine : test::kBothEngines) {
            QTest::newRow(test::engineTag(engine)) << engine;
        }
    }
    // Looks a widget up by object name and type, so renaming an object in the window breaks these
    // tests at run time and not at compile time. The result is null when nothing matches, and most
    // callers use it directly.
    template <typename T> T *child(const char *name) const { return m_form->findChild<T *>(QString::fromLatin1(name)); }
    void showForm();
    void resetStateVerified();
    QTreeWidgetItem *itemWithId(int id) const;
    // The local path of the page the pane reports. It is compared with the fixture folder plus a
    // relative path, so it shows which page was asked for, not whether it has finished loading.
    QString paneFile() const { return child<DocumentPane>("WebBrowser1")->url().toLocalFile(); }

    // Built once and used by every window, so its rows and pages must stay as the tests expect
    // them.
    std::unique_ptr<AtlasFixture> m_atlas;
    std::unique_ptr<TForm1> m_form;
    std::unique_ptr<TForm2> m_form2;
    // Texts given to the error presenter since the last init(). A test that expects a quiet run
    // checks that it is empty.
    QStringList m_errors;
};

void TestMainWindow::initTestCase()
{
    m_atlas = std::make_unique<AtlasFixture>();
    // The tests count on these four rows and their order: grid row 1 is fig12, so a click there
    // must show that page. Searches look at the last text: "ферр" fits rows 0 and 2, "ит" fits
    // rows 0, 1 and 2, and "аус" fits row 1 alone. Id 42 is left out on purpose, because the tree
    // has an entry for it and the failure tests need one without a record. Paths are stored with
    // backslashes, while the pane is expected to report forward slashes.
    m_atlas->createMain({{40, u"texts\\fig11.htm"_s, u"Фиг. 11. Феррит. х500"_s, u"Феррит, травление ниталем"_s},
                         {41, u"texts\\fig12.htm"_s, u"Фиг. 12. Аустенит. х500"_s, u"Аустенит с двойниками"_s},
                         {4, u"texts\\sec4.htm"_s, u"1. Основные элементы"_s, u"Раздел о феррите"_s},
                         {510, u"texts\\fig28.htm"_s, u"Фиг. 28"_s, u"Поломки"_s}});
    for (const QString &page : {u"fig11"_s, u"fig12"_s, u"sec4"_s, u"fig28"_s}) {
        m_atlas->writePage(u"texts/"_s + page + u".htm"_s,
                           u"<html><head><meta charset=\"utf-8\"><title>"_s + page + u"</title></head></html>"_s);
    }
}

void TestMainWindow::init()
{
    m_errors.clear();
    // Set before the window is made, so that an error during construction lands in the list too
    // and does not stop the run with a modal box.
    setErrorPresenter([this](const QString &, const QString &text) { m_errors << text; });
    // A test without the engine axis runs as the program does, choosing per page.
    EngineChoice engine = EngineChoice::PerPage;
    // A test without data has a null tag, which qstrcmp() accepts and finds unequal to any engine
    // tag. Rows of other tables, such as "tiny", match neither and also keep the per-page choice.
    for (const EngineChoice choice : test::kBothEngines) {
        if (qstrcmp(QTest::currentDataTag(), test::engineTag(choice)) == 0) {
            engine = choice;
        }
    }
    m_form = std::make_unique<TForm1>(m_atlas->folder(), engine);
    m_form2 = std::make_unique<TForm2>();
    // The main window gets a plain pointer to the second form, which this class owns. The second
    // form therefore has to outlive it.
    m_form->setAboutOwner(m_form2.get());
}

void TestMainWindow::cleanup()
{
    // The main window goes first because it was given a pointer to the second form. The presenter
    // is removed last, so an error reported while the windows close is still collected; its lambda
    // holds this object and must not stay installed after the run.
    m_form.reset();
    m_form2.reset();
    setErrorPresenter({});
}

void TestMainWindow::showForm()
{
    // The list query may become active only after the window is up, so tests that touch the grid
    // have to wait for it here. A failed check leaves only this helper, and the calling test goes
    // on with the failure recorded.
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    QTRY_VERIFY(m_form->listQuery()->isActive());
}

void TestMainWindow::resetStateVerified()
{
    // The state after start and after a reset is meant to be the same, so both are checked here:
    // empty search box, contents tab, start page, and the whole table without a filter. The 4 is
    // the number of rows that initTestCase() writes.
    QCOMPARE(child<QLineEdit>("Edit1")->text(), QString());
    QCOMPARE(child<QTabWidget>("sPageControl1")->currentWidget(), child<QWidget>("sTabSheet1"));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/default.htm"_s);
    // Reopened; a list not read within the open wait comes from the event loop.
    QTRY_VERIFY(m_form->listQuery()->isActive());
    QVERIFY(!m_form->listQuery()->isFiltered());
    QCOMPARE(child<QTableView>("DBGrid1")->model()->rowCount(), 4);
    QVERIFY(m_form->filterExpression().isEmpty());
    QCOMPARE(m_form->listQueryText(), u"select * from main"_s);
}

QTreeWidgetItem *TestMainWindow::itemWithId(int id) const
{
    auto *tree = child<QTreeWidget>("sTreeView1");
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        // An entry that holds no id reads as 0, so a search for 0 accepts top-level entries only.
        // Other ids are matched at any depth.
        if ((*it)->data(0, Qt::UserRole + 1).toInt() == id && (id != 0 || (*it)->parent() == nullptr)) {
            // A row under a collapsed parent has no place on the screen, and its visualItemRect()
            // is empty. All ancestors are opened and the row is scrolled into view so that callers
            // can click its centre. The lookup thus changes the tree's state.
            for (QTreeWidgetItem *p = (*it)->parent(); p; p = p->parent()) {
                p->setExpanded(true);
            }
            tree->scrollToItem(*it);
            return *it;
        }
    }
    // Reached when the tree has no such entry; the caller must check for null before using the
    // result.
    return nullptr;
}

void TestMainWindow::layoutRule_data()
{
    // Page height is the outer height less 198 and pane width is the outer width less 325: 779 -
    // 198 = 581 and 1025 - 325 = 700. The tiny row shows that the rule does not clamp: 150 - 198 =
    // -48 and 200 - 325 = -125.
    QTest::addColumn<int>("W");
    QTest::addColumn<int>("H");
    QTest::addColumn<int>("pageHeight");
    QTest::addColumn<int>("paneWidth");
    QTest::newRow("defined size, framed") << 1025 << 779 << 581 << 700;
    QTest::newRow("defined size, no frame") << 1017 << 747 << 549 << 692;
    QTest::newRow("maximised") << 1920 << 1080 << 882 << 1595;
    QTest::newRow("tiny") << 200 << 150 << -48 << -125;
}

void TestMainWindow::layoutRule()
{
    QFETCH(int, W);
    QFETCH(int, H);
    QFETCH(int, pageHeight);
    QFETCH(int, paneWidth);
    LayoutInput in;
    in.outerWidth = W;
    in.outerHeight = H;
    // The panel is taken as 8 narrower than the outer width. For the first row that is 1017, which
    // leaves 1017 - 857 = 160 for the third image.
    in.panelWidth = W - 8;
    const LayoutResult r = tevrolan::layoutRule(in);
    QCOMPARE(r.pageControlLeft, 0);
    QCOMPARE(r.pageControlHeight, pageHeight);
    QCOMPARE(r.paneWidth, paneWidth);
    QCOMPARE(r.paneHeight, pageHeight - 5);
    QCOMPARE(r.paneLeft, 310);
    QCOMPARE(r.paneTop, 125);
    QCOMPARE(r.treeHeight, pageHeight - 25);
    QCOMPARE(r.image1Left, 0);
    QCOMPARE(r.image3Left, 857);
    QCOMPARE(r.image3Width, in.panelWidth - 857);
}

void TestMainWindow::clockTexts_data()
{
    QTest::addColumn<QLocale>("locale");
    QTest::addColumn<QString>("date");
    // The fifth of December tells the orders apart: a month-first format would give 12.05. The
    // expected text is the same in every row because the date is written through clockLocale(),
    // not through the row's own locale.
    QTest::newRow("russian") << QLocale(QLocale::Russian, QLocale::Russia) << u"05.12.2026"_s;
    QTest::newRow("russian, Ukraine") << QLocale(QLocale::Russian, QLocale::Ukraine) << u"05.12.2026"_s;
    QTest::newRow("english") << QLocale(QLocale::English, QLocale::UnitedStates) << u"05.12.2026"_s;
    QTest::newRow("german") << QLocale(QLocale::German, QLocale::Germany) << u"05.12.2026"_s;
    QTest::newRow("C") << QLocale::c() << u"05.12.2026"_s;
}

void TestMainWindow::clockTexts()
{
    QFETCH(QLocale, locale);
    QFETCH(QString, date);
    // A single H writes the hour without a leading zero, while mm and ss keep theirs, hence
    // 9:05:07.
    QCOMPARE(timePanelText(QTime(9, 5, 7), u"H:mm:ss"_s, locale), u"Текущее время 9:05:07"_s);
    const QString format = longTimeFormat(locale);
    // In a Qt time format "t" stands for the time zone, which the panel must not show, and "s" for
    // the seconds, without which it would not visibly tick. For foreign locales only the parts are
    // checked, since the hour's form and the separators differ.
    QVERIFY2(!format.contains(u't'), qPrintable(format));
    QVERIFY(format.contains(u's'));
    const QString time = timePanelText(QTime(21, 5, 7), format, locale);
    QVERIFY2(time.startsWith(u"Текущее время "_s) && time.contains(u"05"_s) && time.contains(u"07"_s),
             qPrintable(time));
    // The clock writes in Russian whatever the desktop's language, and a Russian desktop keeps its own.
    const QLocale clock = clockLocale(locale);
    // The comparison holds in both directions: a Russian locale of any country comes back
    // unchanged, and every other one is replaced. "russian, Ukraine" would fail if the country
    // were forced to Russia.
    QCOMPARE(clock == locale, locale.language() == QLocale::Russian);
    const QString panel = datePanelText(QDate(2026, 12, 5), clock.dateFormat(QLocale::ShortFormat), clock);
    QCOMPARE(panel, u"Дата "_s + date + u"     "_s);
    const QString clockTime = timePanelText(QTime(21, 5, 7), longTimeFormat(clock), clock);
    QCOMPARE(clockTime, u"Текущее время 21:05:07"_s);
}

void TestMainWindow::startState()
{
    QFile db(m_atlas->databasePath());
    QVERIFY(db.open(QIODevice::ReadOnly));
    // The hash is taken before the window is shown and compared after it is destroyed, which
    // proves that a whole run of the window leaves the database file as it was.
    const QByteArray before = QCryptographicHash::hash(db.readAll(), QCryptographicHash::Sha256);
    db.close();

    QCOMPARE(m_form->windowTitle(), u"Тевролан"_s);
    QCOMPARE(child<QLabel>("sStatusBar1Panel0")->text(), QString());
    QCOMPARE(child<QLabel>("sStatusBar1Panel1")->text(), QString());
    showForm();
    resetStateVerified();
    QCOMPARE(QApplication::focusWidget(), child<QWidget>("Edit1"));

    auto *tree = child<QTreeWidget>("sTreeView1");
    int entries = 0;
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        ++entries;
        QVERIFY(!(*it)->isExpanded());
    }
    // Counts entries at every depth, as the iterator also visits children of collapsed items.
    // Adding or removing a tree entry means changing this number.
    QCOMPARE(entries, 78);
    QCOMPARE(tree->indentation(), 19);

    auto *grid = child<QTableView>("DBGrid1");
    QCOMPARE(grid->model()->columnCount(), 1);
    QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), u"Название таблицы"_s);
    QCOMPARE(grid->columnWidth(0), 313);
    QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    QCOMPARE(child<QTabWidget>("sPageControl1")->tabText(0), u"Содержание"_s);
    QCOMPARE(child<QTabWidget>("sPageControl1")->tabText(1), u"Поиск"_s);

    // The clock fills both panels at its first tick.
    QTRY_VERIFY_WITH_TIMEOUT(!child<QLabel>("sStatusBar1Panel0")->text().isEmpty(), 3000);
    QVERIFY(child<QLabel>("sStatusBar1Panel0")->text().startsWith(u"Текущее время "_s));
    QVERIFY(child<QLabel>("sStatusBar1Panel1")->text().endsWith(u"     "_s));

    // The tree and the grid fit their page.
    auto *page = child<QWidget>("sTabSheet1");
    QVERIFY(tree->geometry().right() <= page->width());
    QVERIFY(tree->geometry().bottom() <= page->height());

    // Destroyed here so that anything written on closing would be caught by the second hash.
    // cleanup() resets the pointer again, which does nothing when it is already empty.
    m_form.reset();
    QVERIFY(db.open(QIODevice::ReadOnly));
    QCOMPARE(QCryptographicHash::hash(db.readAll(), QCryptographicHash::Sha256), before);
}

void TestMainWindow::treeClicks()
{
    showForm();
    auto *tree = child<QTreeWidget>("sTreeView1");
    // The rectangle is read at the moment of the click, after itemWithId() has expanded and
    // scrolled, because both move the rows.
    auto click = [tree](QTreeWidgetItem *item) {
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
    };

    click(itemWithId(40));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig11.htm"_s);

    click(itemWithId(4)); // a section is looked up like a figure
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/sec4.htm"_s);

    click(itemWithId(510));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig28.htm"_s);

    // Group headings and keyboard moves show nothing.
    click(tree->topLevelItem(1));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig28.htm"_s);
    // Moving with the arrows changes the current entry without opening its page. The check on
    // currentItem() makes sure that the keys really moved it, otherwise an unchanged page would
    // prove nothing.
    QTest::keyClick(tree, Qt::Key_Down);
    QTest::keyClick(tree, Qt::Key_Down);
    QVERIFY(tree->currentItem() != tree->topLevelItem(1));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig28.htm"_s);
    QVERIFY(m_errors.isEmpty());
}

void TestMainWindow::clicksAnywhereInTheTreeShowTheSelection()
{
    showForm();
    auto *tree = child<QTreeWidget>("sTreeView1");
    auto *pages = child<QTabWidget>("sPageControl1");
    auto *grid = child<QTableView>("DBGrid1");
    const QString selectedPage = m_atlas->folder() + u"texts/fig11.htm"_s;
    QTreeWidgetItem *figure = itemWithId(40);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(figure).center());
    QCOMPARE(paneFile(), selectedPage);
    // Another page, from the result list; the tree keeps its selection.
    auto showAnotherPage = [&] {
        pages->setCurrentWidget(child<QWidget>("sTabSheet2"));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(1, 0)).center());
        QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig12.htm"_s);
        pages->setCurrentWidget(child<QWidget>("sTabSheet1"));
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    };

    // The expand button of another section.
    showAnotherPage();
    QTreeWidgetItem *section = tree->topLevelItem(1)->child(1);
    QVERIFY(!section->isExpanded());
    const QRect row = tree->visualItemRect(section);
    // The branch area lies to the left of the item's rectangle. With an indentation of 19 the
    // point is 9 pixels left of the text's cell, in the middle of the expand button. The click
    // opens the section but must leave the selection on the figure, whose page is shown again.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      QPoint(row.left() - tree->indentation() / 2, row.center().y()));
    QVERIFY(section->isExpanded());
    QCOMPARE(tree->selectedItems(), QList<QTreeWidgetItem *>{figure});
    QCOMPARE(paneFile(), selectedPage);

    // The blank area below the entries.
    section->setExpanded(false);
    showAnotherPage();
    const QPoint blank(tree->viewport()->width() / 2, tree->viewport()->height() - 3);
    QVERIFY(!tree->indexAt(blank).isValid());
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, blank);
    QCOMPARE(paneFile(), selectedPage);

    // The right button is no click.
    showAnotherPage();
    QTest::mouseClick(tree->viewport(), Qt::RightButton, {}, blank);
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig12.htm"_s);
    QVERIFY(m_errors.isEmpty());
}

void TestMainWindow::gridClicks()
{
    showForm();
    auto *grid = child<QTableView>("DBGrid1");
    child<QTabWidget>("sPageControl1")->setCurrentIndex(1);
    QTRY_VERIFY(grid->isVisible());
    const QRect second = grid->visualRect(grid->model()->index(1, 0));
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, second.center());
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig12.htm"_s);

    // The record indicator marks the current record, and only it.
    auto darkPixels = [grid](int row) {
        QHeaderView *header = grid->verticalHeader();
        const QImage image = header->grab().toImage();
        const int top = header->sectionViewportPosition(row);
        int dark = 0;
        for (int y = top + 2; y < top + header->sectionSize(row) - 2; ++y) {
            for (int x = 2; x < image.width() - 2; ++x) {
                dark += qGray(image.pixel(x, y)) < 100;
            }
        }
        return dark;
    };
    // Retried because the header is repainted after the click. Row 0 has to show no dark pixel at
    // all, so a mark left behind on the previous record fails too.
    QTRY_VERIFY(darkPixels(1) > 4);
    QCOMPARE(darkPixels(0), 0);
    // The key moves the current record from 1 to 0, but the page stays: as in the tree, only a
    // click opens it.
    QTest::keyClick(grid, Qt::Key_Up);
    QCOMPARE(grid->currentIndex().row(), 0);
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig12.htm"_s);
}

void TestMainWindow::resultListHasACurrentRecord()
{
    showForm();
    auto *grid = child<QTableView>("DBGrid1");
    // Opened: the first record is the current one.
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));
    child<QTabWidget>("sPageControl1")->setCurrentIndex(1);
    QTRY_VERIFY(grid->isVisible());
    QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, grid->visualRect(grid->model()->index(2, 0)).center());
    QCOMPARE(grid->currentIndex().row(), 2);
    // Filtered: the first record found.
    typeText(child<QLineEdit>("Edit1"), u"ит"_s);
    QCOMPARE(grid->model()->rowCount(), 3);
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));
    // Nothing found: no current record.
    typeText(child<QLineEdit>("Edit1"), u"ъ"_s);
    QCOMPARE(grid->model()->rowCount(), 0);
    QVERIFY(!grid->currentIndex().isValid());
    QTest::keyClick(child<QLineEdit>("Edit1"), Qt::Key_Backspace);
    QCOMPARE(grid->currentIndex(), grid->model()->index(0, 0));
}

void TestMainWindow::failureInHandlerKeepsPage()
{
    showForm();
    auto *tree = child<QTreeWidget>("sTreeView1");
    // The tree has entry 42, but the table has no record with that id, so the lookup in the click
    // handler fails. Exactly one error must be reported, and the start page must stay.
    QTreeWidgetItem *noRow = itemWithId(42);
    QVERIFY(noRow);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(noRow).center());
    QCOMPARE(m_errors.size(), 1);
    QVERIFY(m_errors.first().endsWith(u'.'));
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/default.htm"_s);
}

void TestMainWindow::maximiseAndRestore()
{
    showForm();
    auto *pane = child<DocumentPane>("WebBrowser1");
    auto *pages = child<QTabWidget>("sPageControl1");
    const QRect paneBefore = pane->geometry();
    const QRect pagesBefore = pages->geometry();
    // 325 is the same width allowance as in the layout rule. It is taken from the frame geometry,
    // so the window manager's border counts as part of the window.
    QCOMPARE(paneBefore.width(), m_form->frameGeometry().width() - 325);

    m_form->showMaximized();
    QTRY_VERIFY(m_form->isMaximized());
    // Retried because the resize reaches the pane some time after the window state changes. The
    // checks below rely on this wait and compare at once.
    QTRY_COMPARE(pane->width(), m_form->frameGeometry().width() - 325);
    QCOMPARE(pane->x(), 310);
    // 119 + 19 + 60 = 198, the height allowance that the rows of layoutRule_data() use.
    QCOMPARE(pages->height(), m_form->frameGeometry().height() - 119 - 19 - 60);
    QCOMPARE(pane->height(), pages->height() - 5);
    QCOMPARE(pages->width(), 305);

    m_form->showNormal();
    QTRY_COMPARE(pane->geometry(), paneBefore);
    QCOMPARE(pages->geometry(), pagesBefore);
}

void TestMainWindow::searchFromTheBox()
{
    showForm();
    auto *edit = child<QLineEdit>("Edit1");
    typeText(edit, u"ферр"_s);
    QCOMPARE(child<QTabWidget>("sPageControl1")->currentWidget(), child<QWidget>("sTabSheet2"));
    // Two rows match although one description begins with a capital Ф, so the search must ignore
    // case for Cyrillic as well.
    QCOMPARE(child<QTableView>("DBGrid1")->model()->rowCount(), 2);
    QCOMPARE(m_form->filterExpression(), u"([opis] like '%ферр%')"_s);
    // Four letters were typed, so the fourth Backspace empties the box. Emptying it has to do more
    // than drop the filter: the contents tab and the start page must come back too.
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(edit, Qt::Key_Backspace);
    }
    resetStateVerified();
}

void TestMainWindow::exitDeclinedResetsView()
{
    showForm();
    typeText(child<QLineEdit>("Edit1"), u"аус"_s);
    // The record is made current first because the handler is called directly with an empty
    // argument. The filter leaves a single row, so row 0 is now fig12.
    child<QTableView>("DBGrid1")->setCurrentIndex(child<QTableView>("DBGrid1")->model()->index(0, 0));
    m_form->DBGrid1CellClick({});
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig12.htm"_s);

    QString text;
    QString title;
    auto *clock = child<QLabel>("sStatusBar1Panel0");
    // The first tick has to arrive before the dialog opens; otherwise the change seen below could
    // be the first text appearing and not a further tick.
    QTRY_VERIFY_WITH_TIMEOUT(!clock->text().isEmpty(), 3000);
    // The lambda fills local variables by reference. That holds because trigger() returns only
    // after the box is closed, while they are all still alive.
    answerNextModal([&](QWidget *box) {
        // The clock keeps ticking under the modal question.
        const QString before = clock->text();
        QTRY_VERIFY_WITH_TIMEOUT(clock->text() != before, 3000);
        title = box->windowTitle();
        text = static_cast<QMessageBox *>(box)->text();
        QCOMPARE(static_cast<QMessageBox *>(box)->buttons().size(), 2);
        QCOMPARE(static_cast<QMessageBox *>(box)->defaultButton()->text(), u"&Yes"_s);
        QCOMPARE(static_cast<QMessageBox *>(box)->escapeButton()->text(), u"&No"_s);
        clickButton(box, u"&No"_s);
    });
    m_form->findChild<QAction *>(u"N2"_s)->trigger();
    QCOMPARE(title, u"Warning"_s);
    QCOMPARE(text, u"Вы действительно хотите выйти из программы?"_s);
    QVERIFY(m_form->isVisible());
    // Focus comes back to the main window (a window manager hands it back; here we do).
    m_form->activateWindow();
    // The reset happens when the window is active again, not when the box closes, so it is
    // awaited. Only then is the rest of the start state compared.
    QTRY_COMPARE(child<QLineEdit>("Edit1")->text(), QString());
    resetStateVerified();
}

void TestMainWindow::exitConfirmedCloses()
{
    showForm();
    answerNextModal([](QWidget *box) { clickButton(box, u"&Yes"_s); });
    // Blocks until the timer armed above has clicked, so the window's visibility can be checked
    // straight away.
    m_form->N2Click();
    QVERIFY(!m_form->isVisible());
}

void TestMainWindow::closeButtonAsksNothing()
{
    showForm();
    bool asked = false;
    // No box is expected, so the timer does not get to delete itself and is owned here for the
    // length of the test. Should a box appear, it is closed at once, so that the test fails
    // instead of hanging.
    std::unique_ptr<QTimer> watcher(answerNextModal([&](QWidget *box) {
        asked = true;
        box->close();
    }));
    m_form->close();
    QVERIFY(!m_form->isVisible());
    QVERIFY(!asked);
}

void TestMainWindow::platformDialogsDoNotReset()
{
    showForm();
    setErrorPresenter({}); // the real error box
    typeText(child<QLineEdit>("Edit1"), u"аус"_s);
    // Typing switched to the results tab. The tree has to be visible again to take the click that
    // causes the error.
    child<QTabWidget>("sPageControl1")->setCurrentIndex(0);
    QTreeWidgetItem *noRow = itemWithId(42);
    auto *tree = child<QTreeWidget>("sTreeView1");
    bool shown = false;
    answerNextModal([&](QWidget *box) {
        shown = true;
        QCOMPARE(static_cast<QMessageBox *>(box)->icon(), QMessageBox::Critical);
        QCOMPARE(box->windowTitle(), applicationTitle(QCoreApplication::applicationFilePath()));
        clickButton(box, u"OK"_s);
    });
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(noRow).center());
    QVERIFY(shown);
    // The same return to the window that resets the view after a declined exit. After an error box
    // the search text must survive it.
    m_form->activateWindow();
    QTRY_VERIFY(m_form->isActiveWindow());
    // Handles events still waiting, so that a reset queued by the activation would take place
    // before the text is compared.
    QCoreApplication::processEvents();
    QCOMPARE(child<QLineEdit>("Edit1")->text(), u"аус"_s);
}

void TestMainWindow::returningFromAnotherApplicationDoesNotReset()
{
    showForm();
    QTRY_VERIFY(m_form->isActiveWindow());
    typeText(child<QLineEdit>("Edit1"), u"аус"_s);
    // Another application takes the focus, then the user comes back.
    Q_EMIT qGuiApp->focusWindowChanged(nullptr);
    Q_EMIT qGuiApp->focusWindowChanged(m_form->windowHandle());
    QCOMPARE(child<QLineEdit>("Edit1")->text(), u"аус"_s);
}

void TestMainWindow::secondPrintRequestIsRefused()
{
    showForm();
    auto *pane = child<DocumentPane>("WebBrowser1");
    QSignalSpy loaded(pane, &DocumentPane::loadFinished);
    QTRY_VERIFY(pane->hasView());
    // wait() reports only a signal that arrives during the wait. The second half accepts a load
    // that had already finished while the view was being created.
    QVERIFY(loaded.wait(120000) || !loaded.isEmpty());

    QTemporaryDir out;
    QPrinter *printer = m_form->printer();
    // Output goes to a PDF file, so that no real printer is needed.
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(out.filePath(u"page.pdf"_s));
    QSignalSpy printed(pane, &DocumentPane::printFinished);
    // True means that printing has started; its end is reported by printFinished. The menu action
    // below therefore meets a job that is still running.
    QVERIFY(pane->print(printer));
    // A second request while the first runs is refused at once, without a dialog.
    m_form->findChild<QAction *>(u"N4"_s)->trigger();
    QCOMPARE(m_errors.size(), 1);
    // Waited for before the folder object goes out of scope, because its destructor removes the
    // directory that the file is being written to.
    QVERIFY(printed.wait(120000));
    QCOMPARE(printed.first().first().toBool(), true);
    QVERIFY(QFileInfo(out.filePath(u"page.pdf"_s)).size() > 1000);
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/default.htm"_s);
}

void TestMainWindow::pageNeedingBrowserSwitchesEngine()
{
    // The start page is static: the browser is not started for it. A page
    // with a script opens in the browser, started then, and the next static
    // page is the light engine's again.
    m_atlas->writePage(u"texts/script.htm"_s, u"<html><head><meta charset=\"utf-8\"><title>script</title>"
                                              "<script>document.title = 'ran';</script></head></html>"_s);
    showForm();
    auto *pane = child<DocumentPane>("WebBrowser1");
    QSignalSpy loaded(pane, &DocumentPane::loadFinished);
    QVERIFY(loaded.wait(10000) || !loaded.isEmpty());
    QVERIFY(!pane->hasWebEngine());
    // The class is checked by name, which tells the two views apart without including the
    // browser's headers.
    QVERIFY(!pane->view()->inherits("QWebEngineView"));

    // Forgets the start page's load, so that the wait and first() below speak of the script page
    // only.
    loaded.clear();
    pane->navigate(QUrl::fromLocalFile(m_atlas->folder() + u"texts/script.htm"_s));
    QVERIFY(loaded.wait(120000));
    QCOMPARE(loaded.first().first().toBool(), true);
    QVERIFY(pane->hasWebEngine());
    QVERIFY(pane->view()->inherits("QWebEngineView"));
    // The engine draws through contexts shared with the program's own, made when it was first needed.
    QVERIFY(QOpenGLContext::globalShareContext());

    QTest::mouseClick(child<QTreeWidget>("sTreeView1")->viewport(), Qt::LeftButton, {},
                      child<QTreeWidget>("sTreeView1")->visualItemRect(itemWithId(40)).center());
    QCOMPARE(paneFile(), m_atlas->folder() + u"texts/fig11.htm"_s);
    // The address changes at once, but the view may be exchanged a little later, so this check is
    // retried.
    QTRY_VERIFY(!pane->view()->inherits("QWebEngineView"));
    QVERIFY(m_errors.isEmpty());
}

void TestMainWindow::aboutBox()
{
    showForm();
    typeText(child<QLineEdit>("Edit1"), u"аус"_s);
    QMessageBox *seen = nullptr;
    QString title, text, informative;
    answerNextModal([&](QWidget *box) {
        seen = static_cast<QMessageBox *>(box);
        title = seen->windowTitle();
        text = seen->text();
        informative = seen->informativeText();
        QVERIFY(!seen->iconPixmap().isNull() || seen->icon() != QMessageBox::NoIcon);
        // The second form is the box's parent, handed over by setAboutOwner() in init(). This
        // fails if the box is attached to the main window.
        QCOMPARE(seen->parentWidget(), m_form2.get());
        seen->accept();
    });
    m_form->findChild<QAction *>(u"N5"_s)->trigger();
    // Only shows that the box came up. The pointer must not be followed here, as the box may be
    // gone; its texts were copied inside the answer.
    QVERIFY(seen);
    QCOMPARE(text, u"Тевролан "_s);
    QVERIFY(title.endsWith(u"Тевролан "_s));
    const QStringList lines = informative.split(u"\r\n"_s);
    QCOMPARE(lines.size(), 2);
    QVERIFY(lines.first().endsWith(u", 2008г"_s));
    QVERIFY(!lines.last().isEmpty());
    m_form->activateWindow();
    QTRY_VERIFY(m_form->isActiveWindow());
    QCOMPARE(child<QLineEdit>("Edit1")->text(), u"аус"_s);
}

void TestMainWindow::menuStructure()
{
    auto *bar = child<QMenuBar>("MainMenu1");
    const QList<QAction *> top = bar->actions();
    QCOMPARE(top.size(), 3);
    QCOMPARE(top[0]->text(), u"Печать"_s);
    QCOMPARE(top[1]->text(), u"Справка"_s);
    QCOMPARE(top[2]->text(), u"Выход"_s);
    QVERIFY(top[0]->menu() && top[1]->menu());
    QVERIFY(!top[2]->menu());
    QCOMPARE(top[0]->menu()->actions().size(), 1);
    QCOMPARE(top[0]->menu()->actions().first()->text(), u"Текущий документ"_s);
    QCOMPARE(top[1]->menu()->actions().first()->text(), u"О программе"_s);
    // The menu has no keys; the only keys are the document pane's for finding
    // in the page (Shift+Enter in the find bar steps back) and for going back
    // and forward through the pages it showed.
    auto *pane = child<DocumentPane>("WebBrowser1");
    // The platform decides which keys the standard find actions have, and there may be several for
    // each. They are therefore asked of Qt, while the fixed keys are listed by hand.
    const QList<QKeySequence> findKeys = QKeySequence::keyBindings(QKeySequence::Find) +
                                         QKeySequence::keyBindings(QKeySequence::FindNext) +
                                         QKeySequence::keyBindings(QKeySequence::FindPrevious) +
                                         QList<QKeySequence>{QKeySequence(Qt::Key_Escape),
                                                             QKeySequence(Qt::ShiftModifier | Qt::Key_Return),
                                                             QKeySequence(Qt::ShiftModifier | Qt::Key_Enter),
                                                             QKeySequence(Qt::AltModifier | Qt::Key_Left),
                                                             QKeySequence(Qt::AltModifier | Qt::Key_Right),
                                                             QKeySequence(Qt::Key_Backspace),
                                                             QKeySequence(Qt::Key_Back),
                                                             QKeySequence(Qt::Key_Forward)};
    // Goes through every action under the window. One with a key must hang on the pane or on a
    // widget inside it, and each of its keys must be in the list, so a new shortcut elsewhere in
    // the window fails here.
    for (QAction *action : m_form->findChildren<QAction *>()) {
        if (action->shortcut().isEmpty()) {
            continue;
        }
        QVERIFY2(pane->isAncestorOf(qobject_cast<QWidget *>(action->parent())) || action->parent() == pane,
                 qPrintable(action->shortcut().toString()));
        for (const QKeySequence &key : action->shortcuts()) {
            QVERIFY2(findKeys.contains(key), qPrintable(key.toString()));
        }
    }
}

void TestMainWindow::qtTextsAreRussian()
{
    // Installed after init() has built the window. cleanup() does not undo it, so the tests that
    // follow run after this call as well.
    installQtTranslations();
    QDialogButtonBox buttons(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
    QCOMPARE(buttons.button(QDialogButtonBox::Cancel)->text(), u"Отмена"_s);
    // The caller owns the menu that createStandardContextMenu() returns. Its texts are made at
    // this call, so they show the translation although the line edit is older.
    std::unique_ptr<QMenu> menu(child<QLineEdit>("Edit1")->createStandardContextMenu());
    QStringList texts;
    for (const QAction *action : menu->actions()) {
        texts << action->text();
    }
    QVERIFY2(texts.filter(u"Копировать"_s).size() == 1, qPrintable(texts.join(u" | "_s)));
    // The texts the window sets itself stay as they are.
    showForm();
    bool asked = false;
    answerNextModal([&](QWidget *box) {
        asked = true;
        QCOMPARE(box->windowTitle(), u"Warning"_s);
        QStringList captions;
        for (QAbstractButton *button : box->findChildren<QAbstractButton *>()) {
            captions << button->text();
        }
        // Platforms order the buttons differently, so the captions are sorted before they are
        // compared.
        captions.sort();
        QCOMPARE(captions, (QStringList{u"&No"_s, u"&Yes"_s}));
        clickButton(box, u"&No"_s);
    });
    m_form->N2Click();
    QVERIFY(asked);
}

// Qt's own file dialog on a desktop of another language: a folder is «Папка»
// and dates are written the Russian way, as the status clock writes them.
void TestMainWindow::fileDialogsAreRussian()
{
    const QLocale desktop = QLocale::system();
    installQtTranslations();
    installRussianFileDialogs();
    QTemporaryDir folder;
    QVERIFY(QDir(folder.path()).mkdir(u"шлифы"_s));
    QFileDialog dialog(nullptr, u"Открыть снимок"_s, folder.path());
    // Without this option the system's own dialog could appear, which has no Qt file model to look
    // into.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.show();
    auto *files = dialog.findChild<QFileSystemModel *>();
    QVERIFY(files);
    QVERIFY(dialog.proxyModel());
    // The dialog shows its rows through a proxy model, so the folder's index has to be mapped
    // before its rows can be read.
    const QModelIndex inFolder = dialog.proxyModel()->mapFromSource(files->index(folder.path()));
    // QFileSystemModel reads folders in the background, so the single row appears only after a
    // while.
    QTRY_COMPARE_WITH_TIMEOUT(dialog.proxyModel()->rowCount(inFolder), 1, 10000);
    const QModelIndex row = dialog.proxyModel()->index(0, 0, inFolder);
    QCOMPARE(row.data().toString(), u"шлифы"_s);
    // In Qt's file model column 2 is the type and column 3 the date of the last change.
    QCOMPARE(row.siblingAtColumn(2).data().toString(), u"Папка"_s);
    const QDateTime modified = QFileInfo(folder.filePath(u"шлифы"_s)).lastModified();
    const QString date = row.siblingAtColumn(3).data().toString();
    QCOMPARE(date, QLocale(QLocale::Russian, QLocale::Russia).toString(modified, QLocale::ShortFormat));
    // Besides matching Qt's Russian short format, the date must begin with day, month and a
    // four-digit year. The desktop's locale is added to the message because the failure would
    // depend on it.
    QVERIFY2(date.startsWith(modified.date().toString(u"dd.MM.yyyy"_s)), qPrintable(date + u" on " + desktop.name()));
}

void TestMainWindow::droppedPictureOpensAMicrographWindow_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QByteArray>("bytes"); // empty: a picture is written
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<QString>("error");
    QTest::newRow("picture") << u"шлиф.png"_s << QByteArray() << true << QString();
    // The drag is accepted even though the bytes are no picture, so a broken file shows up only on
    // the drop: no window and one error that names the file. The text file is turned away at the
    // drag and raises no error.
    QTest::newRow("broken picture") << u"broken.png"_s << QByteArray("not a PNG") << true
                                    << u"Не удалось прочитать снимок «broken.png»"_s;
    QTest::newRow("not a picture") << u"notes.txt"_s << QByteArray("text") << false << QString();
}

void TestMainWindow::droppedPictureOpensAMicrographWindow()
{
    QFETCH(QString, file);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, accepted);
    QFETCH(QString, error);
    QTemporaryDir folder;
    const QString path = folder.filePath(file);
    if (bytes.isEmpty()) {
        QImage picture(200, 150, QImage::Format_RGB32);
        picture.fill(Qt::gray);
        QVERIFY(picture.save(path));
    } else {
        QFile written(path);
        QVERIFY(written.open(QIODevice::WriteOnly));
        written.write(bytes);
    }
    showForm();
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPoint at(m_form->width() / 2, m_form->height() / 2);
    QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &enter);
    QCOMPARE(enter.isAccepted(), accepted);
    // Sent even when the drag was refused, so the row with the text file also proves that a drop
    // by itself opens nothing.
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_form.get(), &drop);
    const QList<MicrographWindow *> windows = m_form->findChildren<MicrographWindow *>();
    // A window is expected only when the file was accepted and could be read, which is the first
    // row alone.
    QCOMPARE(windows.size(), accepted && error.isEmpty() ? 1 : 0);
    if (!windows.isEmpty()) {
        QCOMPARE(windows.first()->windowTitle(), file);
        QVERIFY(windows.first()->isOwnPicture());
    }
    QCOMPARE(m_errors.size(), error.isEmpty() ? 0 : 1);
    if (!error.isEmpty()) {
        QVERIFY2(m_errors.first().contains(error), qPrintable(m_errors.first()));
    }
}

void TestMainWindow::closingAsksForAMicrographsMeasurements()
{
    QTemporaryDir folder;
    const QString path = folder.filePath(u"шлиф.png"_s);
    QImage picture(200, 150, QImage::Format_RGB32);
    picture.fill(Qt::gray);
    QVERIFY(picture.save(path));
    showForm();
    m_form->openPictureFile(path);
    // A guarded pointer, since the window is deleted during the test and the last check has to
    // notice that.
    QPointer<MicrographWindow> window = m_form->findChild<MicrographWindow *>();
    QVERIFY(window);
    // One unsaved measurement is enough to make closing ask. Its count of 1 is checked again after
    // the cancelled close.
    window->measurements()->addLength(QLineF(0, 0, 50, 0));
    // Cancelled: both windows stay, the measurement with them.
    QString asked;
    // Each answer's timer goes once it has answered.
    answerNextModal([&](QWidget *box) {
        asked = qobject_cast<QMessageBox *>(box)->text();
        clickButton(box, u"Отмена"_s);
    });
    // close() returns false when the window refuses. The question is answered inside this call by
    // the timer armed above.
    QVERIFY(!m_form->close());
    QCOMPARE(asked, u"Сохранить измерения?"_s);
    QVERIFY(m_form->isVisible());
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->measurements()->overlay().lengths.size(), 1);
    // Let go: both close.
    answerNextModal([](QWidget *box) { clickButton(box, u"Не сохранять"_s); });
    QVERIFY(m_form->close());
    QVERIFY(!m_form->isVisible());
    // The window is deleted through the event loop after closing, so its end is awaited.
    QTRY_VERIFY(window.isNull());
}

void TestMainWindow::creationFailureExitsWithCode1_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("no basa.mdb") << u"missing"_s;
    QTest::newRow("not a database") << u"garbage"_s;
}

void TestMainWindow::creationFailureExitsWithCode1()
{
    QFETCH(QString, kind);
    QTemporaryDir folder;
    // For "missing" nothing is written and the folder stays empty. For "garbage" a file of the
    // right name holds 4096 bytes of the letter x, so it can be opened but is not a database.
    if (kind == u"garbage") {
        QFile file(folder.filePath(u"basa.mdb"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
    }
    // The variable must name the folder of the built program. Without it the path becomes
    // "/tevrolan", and the next check stops the test with that path in its message.
    const QString program = qEnvironmentVariable("TEVROLAN_PROGRAM_DIR") + u"/tevrolan"_s;
    QVERIFY2(QFileInfo::exists(program), qPrintable(program));
    QProcess process;
    // Run as a separate process because the exit code and the error output of the whole program
    // are being tested. The folder is passed as its only argument.
    process.start(program, {folder.path()});
    QVERIFY(process.waitForFinished(60000));
    // Checked before the code, because the exit code has a meaning only if the process ended by
    // itself and did not crash.
    QCOMPARE(process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(process.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(process.readAllStandardError());
    QVERIFY2(err.contains(u"Application Error"_s), qPrintable(err));
    QVERIFY2(err.contains(u"basa.mdb"_s), qPrintable(err));
    QVERIFY2(err.contains(u"EDatabaseError"_s), qPrintable(err));
}

// Creates the QApplication that widgets need and runs the slots. The moc output is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
