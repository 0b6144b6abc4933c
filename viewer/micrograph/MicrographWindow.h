#pragma once

#include "measure/GrainSize.h"
#include "viewer/PictureRequest.h"
#include "viewer/micrograph/DecodedPicture.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MicrographView.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QFutureWatcher>
#include <QMainWindow>

#include <memory>
#include <optional>
#include <utility>

class QAction;
class QCheckBox;
class QLabel;
class QMimeData;
class QPrinter;
class QTabWidget;

namespace tevrolan {

class CalibrationPanel;
class CastIronPanel;
class ComparisonPane;
class FieldsPanel;
class GrainPanel;
class LengthsPanel;
class Measurements;
class MicrographReport;
class PhasePanel;
struct MeasurementFile;

// The metallographer's bench over one micrograph, of the atlas or of one's
// own: zoom and pan, the magnification and a true scale bar, lengths measured
// in micrometres, the grain size by the linear intercept method, an atlas
// figure beside it at the same scale, and the figure printed or saved with its
// measurements. What is measured lives in one Measurements model, which the
// views and the panels show, one panel a method (addPanel()); the window
// assembles them, holds the actions and the status line. It writes nothing of
// its own accord but asks before what is measured would be lost; a
// calibration made here lasts until the program ends.
class MicrographWindow final : public QMainWindow
{
    Q_OBJECT

public:
    // Opens a window of the requested picture, shown and deleted on close.
    // Throws AtlasError, changing nothing, when the picture cannot be read.
    // A large JPEG shows at once from a reduced copy while the whole picture
    // is decoded in the background (see isLoading()); should that decode
    // fail, the window closes and a message box names the file.
    static MicrographWindow *open(const PictureRequest &request, const FigureCatalog &catalog, QWidget *parent);
    // The same for a picture file of one's own, which no atlas page describes, or for a measurement file: its
    // picture with everything measured on it.
    static MicrographWindow *openFile(const QString &file, const FigureCatalog &catalog, QWidget *parent);
    // The model, a child of the window, goes after the window's own part of it: nothing it says on its way out
    // (its history's last "clean" signal) reaches a window no longer there.
    ~MicrographWindow() override;

    MicrographWindow(const PictureRequest &request, const MicrographPicture &picture, FigureCatalog catalog,
                     QWidget *parent = nullptr);

    MicrographView *view() const { return m_view; }
    MicrographView *secondView() const;
    Measurements *measurements() const { return m_measurements; }
    std::optional<double> magnification() const { return m_magnification; }
    // True while the picture on show is drawn from a reduced copy and the whole is being decoded; what reads its
    // pixels (automatic intercepts, the counting panel, the region tool, saving and printing) waits until then.
    bool isLoading() const { return !m_loadingFile.isEmpty(); }
    // True for a picture of one's own rather than a figure of the atlas.
    bool isOwnPicture() const { return m_ownPicture; }
    // The status bar's message.
    QString message() const;
    InterceptResult grainSize() const;
    // The list of measured lengths as tab-separated text, a heading row first.
    QString measurementsText() const;
    // Adds a panel as a tab of the side, for a method of its own; it talks to measurements() alone.
    void addPanel(QWidget *panel, const QString &title);
    QTabWidget *panels() const { return m_panels; }
    // The status line's cursor position and grey value, and the zoom.
    QString cursorText() const;
    QString zoomText() const;

    // Writes what is measured to a measurement file; false, with a message, when it cannot.
    bool saveMeasurements(const QString &file);
    // Opens a measurement file here, its picture in place of the one on show; false, with a message, when it
    // cannot, and then nothing changes. Says so when the picture has changed since.
    bool openMeasurements(const QString &file);
    // The file what is measured was last saved to or opened from.
    QString measurementFile() const { return m_measurementFile; }
    // The file a drag brings that this window opens: a measurement file, or else a picture file.
    static std::optional<QString> droppedFile(const QMimeData *mime);
    // Closes every micrograph window of `parent`, each asking about what it would lose; false when one stays.
    static bool closeAll(QWidget *parent);
    // The file name a report is offered under: the picture's base name and the method.
    QString reportFileName(const QString &suffix) const;

    // Shows a picture file of one's own here in place of the one on show; false, with a message
    // naming the file, when it cannot be read, and then nothing else in the window changes.
    bool openPicture(const QString &file);
    void setTool(MicrographView::Tool tool);
    void addTestPattern();
    // Lays the test pattern if there are no test lines, and marks where they cross boundaries.
    void findIntercepts();
    void clearGrainSize();
    void removeSelectedLength();
    void copyMeasurements();
    // Applies the bar length typed for the drawn calibration line; false, with a message, when it cannot.
    bool applyCalibration();
    // Takes the typed micrometres per pixel as the picture's scale; false, with a message, when it cannot.
    bool applyTypedCalibration();
    void compareWith(const QString &pageFile);
    void closeComparison();
    void setLinked(bool linked);
    // How the two pictures side by side were taken: «снимок ×500, эталон ×100» and their common scale on screen.
    QString comparisonText() const;
    // The figure with its caption, magnification, scale bar and measurements.
    QImage composeFigure() const;
    // Saves as PNG or PDF by the file's suffix. Throws AtlasError.
    void saveFigure(const QString &file) const;
    void printFigure(QPrinter *printer) const;

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildActions();
    QWidget *buildSidePanel();
    void buildStatusLine();
    void bindView();
    // Before what is measured is let go: asks whether to save it. False when the user keeps it (Отмена).
    bool maySet();
    void adoptMeasurements(const MeasurementFile &saved, const QString &file, const QString &picture);
    void chooseMeasurementsToOpen();
    bool saveMeasurementsWithDialog();
    void cursorMoved(std::optional<QPointF> picturePoint);
    void refreshZoom();
    void showPicture(const PictureRequest &request, const MicrographPicture &picture, bool ownPicture,
                     const StatedScale &fileScale);
    void showMessage(const QString &text);
    void decodeWholeInBackground(const QString &file);
    void wholePictureDecoded();
    void rowsDecoded(int percent);
    void setPixelWorkEnabled(bool enabled);
    void lineDrawn(MicrographView::Tool tool, const QLineF &line);
    void pointClicked(MicrographView::Tool tool, const QPointF &point);
    void interceptClicked(const QPointF &point);
    void correctGrainMap(MicrographView::Tool tool, const QPolygonF &stroke);
    void grainMapProgress(int percent);
    void grainMapBuilt();
    void refresh();
    void refreshInfo();
    void refreshTitle();
    void chooseOwnPicture();
    void chooseComparison();
    void saveWithDialog();
    void printWithDialog();
    void previewWithDialog();
    MicrographReport report() const;

    PictureRequest m_request;
    FigureCatalog m_catalog;
    bool m_ownPicture = false;
    std::optional<double> m_magnification;
    Measurements *m_measurements = nullptr;
    MicrographView *m_view = nullptr;
    ComparisonPane *m_comparisonPane = nullptr;
    QLabel *m_info = nullptr;
    QTabWidget *m_panels = nullptr;
    CalibrationPanel *m_calibration = nullptr;
    LengthsPanel *m_lengths = nullptr;
    GrainPanel *m_grain = nullptr;
    PhasePanel *m_phase = nullptr;
    FieldsPanel *m_fields = nullptr;
    CastIronPanel *m_castIron = nullptr;
    QLabel *m_cursor = nullptr;
    QLabel *m_zoom = nullptr;
    QString m_measurementFile;
    // The window goes without a question: its picture could not be read whole.
    bool m_closingUnasked = false;
    QList<QAction *> m_toolActions;
    // The status line's account of the last correction of the grain map, cleared from it when that is undone.
    QString m_correctionMessage;
    QFutureWatcher<DecodedPicture> m_wholePicture;
    // Each decode hands its rows through a box of its own: a decode let go cannot show rows on the next picture.
    std::shared_ptr<RowsSoFar> m_rowsSoFar;
    QString m_loadingFile;
    // A picture opened over a whole one waits here, the window unchanged, until it is decoded whole: a decode that
    // fails then loses neither the picture on show nor its measurements.
    std::optional<std::pair<PictureRequest, StatedScale>> m_waitingToReplace;
    QLabel *m_loading = nullptr;
};

} // namespace tevrolan
