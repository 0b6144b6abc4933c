#pragma once

#include "viewer/DocumentViewer.h"
#include "viewer/EngineChoice.h"
#include "viewer/PictureRequest.h"
#include "viewer/SearchController.h"

#include <QMainWindow>

#include <memory>

class QLabel;
class QPrinter;
class QTimer;
class QModelIndex;

namespace Ui {
class TForm1;
}

namespace tevrolan {

class ActivationTracker;
class AtlasDatabase;
class ListQuery;
class SkinManager;
class SkinProvider;

// The main window: the header with the search box, the contents and search
// pages, the document pane, the menu and the status clock. Its handlers are
// thin: each calls the operation of the part that owns the work.
class TForm1 final : public QMainWindow
{
    Q_OBJECT

public:
    // Opens the atlas database of `atlasFolder` (ending with a separator);
    // throws when it cannot be opened, and the window is not created.
    // `engines` chooses the document pane's engine per page or for the whole run.
    explicit TForm1(const QString &atlasFolder, EngineChoice engines = EngineChoice::PerPage,
                    QWidget *parent = nullptr);
    ~TForm1() override;

    // The hidden window that owns the About box.
    void setAboutOwner(QWidget *owner) { m_aboutOwner = owner; }

    QString filterExpression() const { return m_filterExpression; }
    QString listQueryText() const { return m_listQueryText; }
    ListQuery *listQuery() const { return ADOQuery1; }
    // The printer the print command uses; it outlives every print it starts.
    QPrinter *printer();

    void FormCreate();
    void FormResize();
    void FormActivate();
    void sTreeView1Click();
    void Edit1Change();
    void DBGrid1CellClick(const QModelIndex &column);
    void Timer1Timer();
    void N2Click();
    void N4Click();
    void N5Click();
    // A picture of the page asked for closely: opens its micrograph window.
    void openMicrograph(const PictureRequest &request);
    // A picture file of one's own (dropped on the window): opens it in a micrograph window.
    void openPictureFile(const QString &file);

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void bindHandlers();
    void configureControls();
    void openList(const QString &queryText);
    // The window's size with its frame, as the layout rule measures it.
    QSize outerSize() const;
    // The layout rule again, where the window's frame is not the one it last ran for.
    void relayOutForFrame();

    std::unique_ptr<Ui::TForm1> ui;
    std::unique_ptr<AtlasDatabase> ADOConnection1;
    ListQuery *ADOQuery1 = nullptr;
    QTimer *Timer1 = nullptr;
    QLabel *m_timePanel = nullptr;
    QLabel *m_datePanel = nullptr;
    SkinManager *sSkinManager1 = nullptr;
    SkinProvider *sSkinProvider1 = nullptr;
    ActivationTracker *m_activation = nullptr;
    QWidget *m_aboutOwner = nullptr;
    std::unique_ptr<QPrinter> m_printer;
    std::unique_ptr<DocumentViewer> m_viewer;
    std::unique_ptr<SearchController> m_search;
    QString m_filterExpression;
    QString m_listQueryText;
    QSize m_laidOutFor; // the outer size the layout rule last ran for
    bool m_centred = false;
    bool m_watchingFrame = false;
    bool m_iconSet = false;
};

} // namespace tevrolan
