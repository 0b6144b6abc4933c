/*
 * Shows a second picture beside the first and keeps the two views at one physical scale. Opening a
 * page loads its picture, finds a calibration, shows the pane and fits it. After that a move of
 * either view goes through followFirst or followSecond to the other one, corrected by the ratio of
 * the two calibrations, or by 1 while either is unknown. Both directions share m_following, which
 * stops a move from echoing back. A change in either model leads to refresh, which aligns the
 * views again and rewrites the scale text.
 */
#include "viewer/micrograph/ComparisonPane.h"

#include "content/AtlasError.h"
#include "measure/Magnification.h"
#include "viewer/micrograph/CalibrationPanel.h"
#include "viewer/micrograph/FigurePage.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographView.h"
#include "viewer/micrograph/PanelWidgets.h"
#include "viewer/micrograph/PictureChoice.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

ComparisonPane::ComparisonPane(MicrographView *first, Measurements *firstModel, QWidget *parent)
    : QWidget(parent), m_first(first), m_firstModel(firstModel)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *top = new QHBoxLayout;
    m_caption = new QLabel(this);
    nameControl(m_caption, u"SecondCaption"_s, u"Подпись второй фигуры"_s);
    m_caption->setWordWrap(true);
    auto *close = panelButton(this, u"Закрыть сравнение"_s, u"CloseComparison"_s);
    connect(close, &QPushButton::clicked, this, &ComparisonPane::closeComparison);
    top->addWidget(m_caption, 1);
    top->addWidget(close, 0, Qt::AlignTop);
    m_comparison = new QLabel(this);
    nameControl(m_comparison, u"ComparisonScale"_s, u"Увеличения двух снимков"_s);
    m_comparison->setWordWrap(true);
    m_linked = new QCheckBox(u"Связать увеличение и сдвиг"_s, this);
    nameControl(m_linked, u"LinkViews"_s, u"Связать увеличение и сдвиг двух фигур"_s);
    // Checked before the signal is connected, so this first tick does not run setLinked.
    m_linked->setChecked(true);
    connect(m_linked, &QCheckBox::toggled, this, &ComparisonPane::setLinked);
    m_second = new MicrographView(this);
    nameControl(m_second, u"SecondView"_s, u"Вторая фигура"_s);
    layout->addLayout(top);
    layout->addWidget(m_comparison);
    layout->addWidget(m_linked);
    layout->addWidget(m_second, 1);
    hide();

    // The first view goes on being used while the pane is closed, so the pane's visibility is
    // tested as well as the link.
    connect(m_first, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked() && isVisible()) {
            followFirst();
        }
    });
    connect(m_second, &MicrographView::viewportChanged, this, [this] {
        if (m_linked->isChecked()) {
            followSecond();
        }
    });
    connect(m_firstModel, &Measurements::changed, this, &ComparisonPane::refresh);
    connect(m_second->measurements(), &Measurements::changed, this, &ComparisonPane::refresh);
}

void ComparisonPane::refresh()
{
    // While the pane is hidden only the text is renewed, so a calibration adopted before show()
    // does not move the views yet.
    if (isVisible() && m_linked->isChecked()) {
        followFirst();
    }
    m_comparison->setText(comparisonText());
}

std::optional<double> ComparisonPane::comparisonRatio() const
{
    const std::optional<double> first = m_firstModel->calibration();
    const std::optional<double> second = m_second->calibration();
    if (!first || !second) {
        return std::nullopt;
    }
    // With 0.5 µm per pixel in the first picture and 2 in the second the ratio is 4: the second
    // needs four times the first's scale for a micrometre to take the same length on screen.
    return *second / *first;
}

void ComparisonPane::followFirst()
{
    // Moving the second view can report a viewport change of its own; the flag makes followSecond
    // return at once instead of moving the first view back.
    if (m_following) {
        return;
    }
    m_following = true;
    m_second->follow(m_first->viewport(), comparisonRatio().value_or(1.0));
    m_following = false;
    m_comparison->setText(comparisonText());
}

void ComparisonPane::followSecond()
{
    if (m_following) {
        return;
    }
    m_following = true;
    // The inverse of followFirst's ratio: where the second is drawn at 4 times the first's scale,
    // the first follows at a quarter of the second's.
    m_first->follow(m_second->viewport(), 1.0 / comparisonRatio().value_or(1.0));
    m_following = false;
    m_comparison->setText(comparisonText());
    Q_EMIT firstFollowed();
}

void ComparisonPane::compareWith(const QString &pageFile)
{
    // Everything that may throw, the reading of the page, the folder check and the loading, comes
    // before the first change to the pane, so a failure leaves the comparison as it was.
    const PictureRequest request = readFigurePage(pageFile);
    if (!request.picture.isLocalFile()) {
        throw AtlasError(u"Снимок второй фигуры лежит не в папке атласа"_s);
    }
    m_second->setPicture(MicrographPicture::load(request.picture.toLocalFile()));
    std::optional<double> calibration = calibrationOfPicture(request.picture, request.pageText);
    QString source = u"по странице атласа"_s;
    // A calibration set during the session is used only when the picture and its page give none;
    // the source text changes along with it.
    if (const std::optional<SessionCalibration> session = sessionCalibration(request.picture);
        !calibration && session) {
        calibration = session->micrometresPerPixel;
        source = session->source;
    }
    m_secondMagnification = magnificationFromCaption(request.caption);
    m_caption->setText(request.caption);
    m_second->measurements()->adoptCalibration(calibration, source);
    show();
    fitComparison();
    // Again once the pane has its room: the splitter lays it out after this event.
    QTimer::singleShot(0, this, &ComparisonPane::fitComparison);
}

void ComparisonPane::fitComparison()
{
    // This also runs from a timer, by which time the pane may have been closed again. isHidden()
    // tests the pane's own state, so a parent not yet on screen does not stop the fit.
    if (isHidden() || m_second->picture().isNull()) {
        return;
    }
    // The limit has to be lowered before the first view follows. With a fit scale of 0.8 and a
    // ratio of 4 it becomes 0.2; a standard smaller than its view counts as scale 1, not more.
    if (const std::optional<double> ratio = comparisonRatio()) {
        // The first picture zooms out as far as the standard needs to show whole at the same scale.
        m_first->setLowestScale(std::min(m_second->viewport().fitScale(), 1.0) / *ratio);
    }
    // The standard opens whole and centred; the picture measured follows it while linked.
    m_second->fitToView();
    if (m_linked->isChecked()) {
        followSecond();
    }
}

void ComparisonPane::closeComparison()
{
    if (isHidden()) {
        return;
    }
    hide();
    // Zero withdraws the limit that fitComparison set for the standard.
    m_first->setLowestScale(0.0);
    m_secondMagnification.reset();
    m_second->setPicture(MicrographPicture());
    m_comparison->clear();
    Q_EMIT closed();
}

void ComparisonPane::setLinked(bool linked)
{
    // setChecked comes back here through toggled; by then the box agrees with the argument, so the
    // call does not recurse further. On linking, the first view leads and the second is brought to
    // it.
    if (m_linked->isChecked() != linked) {
        m_linked->setChecked(linked);
    }
    if (linked && isVisible()) {
        followFirst();
    }
}

QString ComparisonPane::comparisonText() const
{
    if (m_second->picture().isNull()) {
        return {};
    }
    // The magnification from a caption is preferred, then the calibration, then the statement that
    // the scale is unknown.
    const auto describe = [](std::optional<double> magnification, std::optional<double> calibration) -> QString {
        if (magnification) {
            return u"×"_s + russianNumber(*magnification, 2);
        }
        if (calibration) {
            return russianNumber(*calibration, 4) + u" мкм в пикселе"_s;
        }
        return u"масштаб неизвестен"_s;
    };
    QString text = u"снимок %1, эталон %2"_s.arg(describe(m_firstMagnification, m_firstModel->calibration()),
                                                 describe(m_secondMagnification, m_second->calibration()));
    if (comparisonRatio() && m_linked->isChecked()) {
        // The ratio exists only when both calibrations do, so the dereference holds. At 0.5 µm per
        // picture pixel and a scale of 2, one screen pixel covers 0.25 µm.
        const double onScreen = *m_firstModel->calibration() / m_first->viewport().scale();
        text += u"; оба на экране в одном масштабе: 1 пиксель экрана = %1 мкм"_s.arg(russianNumber(onScreen, 3));
    } else {
        text += u"; масштаб одного из снимков не задан: они показаны при одном увеличении экрана"_s;
    }
    return text;
}

} // namespace tevrolan
