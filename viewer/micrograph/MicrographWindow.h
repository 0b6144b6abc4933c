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
class QDoubleSpinBox;
class QLabel;
class QPrinter;
class QTableWidget;

namespace tevrolan {

class CastIronPanel;
class CountingPanel;
class Measurements;
class MicrographReport;

// The metallographer's bench over one micrograph, of the atlas or of one's
// own: zoom and pan, the magnification and a true scale bar, lengths measured
// in micrometres, the grain size by the linear intercept method, an atlas
// figure beside it at the same scale, and the figure printed or saved with its
// measurements. What is measured lives in one Measurements model, which the
// views and the side panel show. It writes nothing of its own accord; a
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
    // The same for a picture file of one's own, which no atlas page describes.
    static MicrographWindow *openFile(const QString &file, const FigureCatalog &catalog, QWidget *parent);

    MicrographWindow(const PictureRequest &request, const MicrographPicture &picture, FigureCatalog catalog,
                     QWidget *parent = nullptr);

    MicrographView *view() const { return m_view; }
    MicrographView *secondView() const { return m_second; }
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

private:
    void buildActions();
    QWidget *buildSidePanel();
    QWidget *buildCalibrationBox(QWidget *parent);
    QWidget *buildLengthsBox(QWidget *parent);
    QWidget *buildGrainBox(QWidget *parent);
    void bindView();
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
    void refresh();
    void refreshInfo();
    void refreshLengths();
    void refreshGrainSize();
    void followFirst();
    void followSecond();
    // The second picture's micrometres per pixel over the first's, when both are known.
    std::optional<double> comparisonRatio() const;
    void chooseOwnPicture();
    void chooseComparison();
    void saveWithDialog();
    void printWithDialog();
    MicrographReport report() const;

    PictureRequest m_request;
    FigureCatalog m_catalog;
    bool m_ownPicture = false;
    std::optional<double> m_magnification;
    std::optional<double> m_secondMagnification;
    Measurements *m_measurements = nullptr;
    MicrographView *m_view = nullptr;
    MicrographView *m_second = nullptr;
    QLabel *m_secondCaption = nullptr;
    QLabel *m_comparison = nullptr;
    QWidget *m_secondPane = nullptr;
    QLabel *m_info = nullptr;
    QDoubleSpinBox *m_barLength = nullptr;
    QDoubleSpinBox *m_typedScale = nullptr;
    // The calibration last put into m_typedScale: the box follows the scale in force, not every repaint.
    std::optional<double> m_scaleInTypedBox;
    QTableWidget *m_lengths = nullptr;
    QLabel *m_grain = nullptr;
    CountingPanel *m_counting = nullptr;
    CastIronPanel *m_castIron = nullptr;
    QCheckBox *m_linked = nullptr;
    QList<QAction *> m_toolActions;
    bool m_following = false;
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
