#include "viewer/micrograph/MicrographReport.h"

#include "content/AtlasError.h"
#include "measure/CarbonEstimate.h"
#include "measure/Magnification.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographView.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

void paintFitted(QPaintDevice *device, const QRect &pageArea, const QImage &image)
{
    QPainter painter(device);
    const QSize fitted = image.size().scaled(pageArea.size(), Qt::KeepAspectRatio);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QRect(pageArea.topLeft(), fitted), image);
}

} // namespace

MicrographReport::MicrographReport(QString title, std::optional<double> magnification, const MicrographPicture &picture,
                                   const Measurements &measurements)
    : m_title(std::move(title)), m_magnification(magnification), m_picture(picture), m_measurements(measurements)
{}

QStringList MicrographReport::lines() const
{
    QStringList lines{m_title};
    const std::optional<double> calibration = m_measurements.calibration();
    QStringList scale;
    if (m_magnification) {
        scale.append(u"Увеличение "_s + magnificationLabel(*m_magnification));
    }
    if (calibration) {
        scale.append(u"%1 (%2)"_s.arg(pixelScaleLabel(*calibration), m_measurements.calibrationSource()));
    } else {
        scale.append(u"Масштаб не задан: длины в пикселях снимка"_s);
    }
    lines.append(scale.join(u"; "_s));
    const QList<QLineF> &lengths = m_measurements.overlay().lengths;
    for (qsizetype i = 0; i < lengths.size(); ++i) {
        lines.append(u"Измерение %1: %2"_s.arg(i + 1).arg(lineLengthLabel(lengths.at(i), calibration)));
    }
    const InterceptResult result = m_measurements.grainSize();
    if (result.valid) {
        lines.append(
            u"Метод секущих: L = %1, N = %2, ℓ = %3 мкм, G (ASTM E112) = %4, номер зерна по ГОСТ 5639-82 = %5"_s
                .arg(lengthLabel(result.totalLengthMicrometres))
                .arg(result.intercepts)
                .arg(russianNumber(result.meanInterceptMicrometres, 2), russianNumber(result.astmGrainNumber, 1),
                     russianNumber(result.gostGrainNumber, 1)));
    }
    lines.append(countingLines());
    return lines;
}

QStringList MicrographReport::countingLines() const
{
    QStringList lines;
    const MicrographOverlay &overlay = m_measurements.overlay();
    if (const PlanimetricResult jeffries = m_measurements.planimetricResult(); jeffries.valid) {
        lines.append(u"Метод Джеффриса (ASTM E112): зерен внутри %1, пересеченных %2, площадь %3 мм², N_A = %4 "
                     "зерен/мм², G = %5"_s.arg(overlay.grainsInside.size())
                         .arg(overlay.grainsCut.size())
                         .arg(russianNumber(jeffries.areaSquareMillimetres, 4),
                              russianNumber(jeffries.grainsPerSquareMillimetre, 1),
                              russianNumber(jeffries.astmGrainNumber, 1)));
    }
    if (m_measurements.isTintShown()) {
        const double fraction = m_measurements.areaFraction();
        lines.append(u"Доля %1 фазы по порогу яркости %2 (ASTM E1245): A_A = %3"_s.arg(
            m_measurements.phase() == Phase::Dark ? u"темной"_s : u"светлой"_s,
            QString::number(m_measurements.threshold()), percentLabel(fraction)));
        lines.append(m_measurements.isCarbonSteel()
                         ? u"Углерод по правилу рычага ≈ %1 %. %2"_s.arg(russianNumber(carbonFromPearlite(fraction), 2),
                                                                         carbonEstimateScope())
                         : carbonNotGiven());
    }
    if (const PointCountResult points = m_measurements.pointCount(); points.valid) {
        lines.append(u"Точечный подсчет (ASTM E562): %1 из %2 точек на фазе, P_P = %3, 95 % ДИ %4…%5"_s.arg(points.hits)
                         .arg(points.points)
                         .arg(percentLabel(points.fraction), percentLabel(points.low), percentLabel(points.high)));
    }
    const QList<FieldRecord> &fields = m_measurements.fields();
    if (fields.isEmpty()) {
        return lines;
    }
    lines.append(u"Полей зрения: %1"_s.arg(fields.size()));
    for (const FieldMethod &method : fieldMethods()) {
        QStringList values;
        for (qsizetype i = 0; i < fields.size(); ++i) {
            if (const std::optional<double> value = fields.at(i).*method.value) {
                values.append(u"%1) %2"_s.arg(i + 1).arg(fieldValueLabel(*value, method.fraction)));
            }
        }
        if (!values.isEmpty()) {
            lines.append(
                u"%1 по полям: %2; %3"_s.arg(method.title, values.join(u", "_s), m_measurements.fieldSummary(method)));
        }
    }
    return lines;
}

QImage MicrographReport::compose() const
{
    const QSize size = m_picture.size();
    Viewport whole;
    whole.setViewSize(size);
    whole.setPictureSize(size);
    const QStringList text = lines();
    QFont font = QApplication::font();
    font.setPixelSize(std::clamp(size.width() / 40, 12, 48));
    const QFontMetrics metrics(font);
    const int margin = metrics.height() / 2;
    const int textWidth = std::max(1, size.width() - 2 * margin);
    // Lines wrap rather than lose their end on a narrow picture.
    QList<QRect> boxes;
    int textHeight = 2 * margin;
    for (const QString &line : text) {
        boxes.append(metrics.boundingRect(QRect(0, 0, textWidth, 100000), Qt::TextWordWrap, line));
        textHeight += boxes.constLast().height();
    }
    QImage image(size.width(), size.height() + textHeight, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setFont(font);
    MicrographView::drawScene(painter, m_picture, whole, m_measurements.overlay(), m_measurements.calibration(), true);
    painter.setPen(Qt::black);
    int y = size.height() + margin;
    for (qsizetype i = 0; i < text.size(); ++i) {
        painter.drawText(QRect(margin, y, textWidth, boxes.at(i).height()), Qt::TextWordWrap, text.at(i));
        y += boxes.at(i).height();
    }
    return image;
}

void MicrographReport::save(const QString &file) const
{
    const QString suffix = QFileInfo(file).suffix().toLower();
    const QString name = QFileInfo(file).fileName();
    if (suffix != u"pdf"_s && suffix != u"png"_s) {
        throw AtlasError(u"Сохранить можно в файл PNG или PDF"_s);
    }
    const QImage image = compose();
    if (suffix == u"pdf"_s) {
        QPdfWriter writer(file);
        writer.setTitle(m_title);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(300);
        paintFitted(&writer, QRect(QPoint(0, 0), writer.pageLayout().paintRectPixels(writer.resolution()).size()),
                    image);
        // QPdfWriter reports no failure of its own; the file is the only witness.
        if (!QFileInfo(file).isFile()) {
            throw AtlasError(u"Не удалось записать файл «%1»"_s.arg(name));
        }
        return;
    }
    QImageWriter writer(file, "png");
    if (!writer.write(image)) {
        throw AtlasError(u"Не удалось записать файл «%1»: %2"_s.arg(name, writer.errorString()));
    }
}

void MicrographReport::print(QPrinter *printer) const
{
    paintFitted(printer, QRect(QPoint(0, 0), printer->pageLayout().paintRectPixels(printer->resolution()).size()),
                compose());
}

} // namespace tevrolan
