#include "viewer/micrograph/MicrographReport.h"

#include "content/AtlasError.h"
#include "measure/CarbonEstimate.h"
#include "measure/Magnification.h"
#include "measure/ResultWarnings.h"
#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/MicrographView.h"
#include "viewer/micrograph/ReportHeader.h"

#include <QApplication>
#include <QFileInfo>
#include <QImageWriter>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPicture>
#include <QPrinter>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// ASTM E112's least intercepts, grains and fields are ResultWarnings' (kFewestIntercepts, …).

// Lays text and drawings down a page's paint area in order, starting a new page when the next one does not fit.
class PageFlow final
{
public:
    PageFlow(QPagedPaintDevice *device, QPainter *painter)
        : m_device(device), m_painter(painter),
          m_area(QPointF(0, 0), QSizeF(device->pageLayout().paintRectPixels(device->logicalDpiX()).size()))
    {}

    QRectF area() const { return m_area; }
    double millimetre() const { return m_device->logicalDpiX() / 25.4; }
    // Room for `height` device pixels, on a new page when this one has not enough.
    double take(double height)
    {
        if (m_y > 0.0 && m_y + height > m_area.height()) {
            m_device->newPage();
            m_y = 0.0;
        }
        const double top = m_y;
        m_y += height;
        return top;
    }
    void skip(double height) { m_y += height; }
    double remaining() const { return m_area.height() - m_y; }

    // A paragraph in `font`, wrapped to the width.
    void paragraph(const QString &text, const QFont &font)
    {
        m_painter->setFont(font);
        const QRectF box = m_painter->boundingRect(QRectF(0, 0, m_area.width(), 1e6), Qt::TextWordWrap, text);
        const double top = take(box.height());
        m_painter->drawText(QRectF(0, top, m_area.width(), box.height()), Qt::TextWordWrap, text);
    }

    // A table with ruled cells; the first row is the heading, set bold.
    void table(const QList<QStringList> &rows, const QFont &font)
    {
        if (rows.isEmpty()) {
            return;
        }
        const qsizetype columns = rows.constFirst().size();
        const double width = m_area.width() / double(columns);
        const double pad = millimetre();
        QFont bold = font;
        bold.setBold(true);
        for (qsizetype r = 0; r < rows.size(); ++r) {
            m_painter->setFont(r == 0 ? bold : font);
            double height = 0.0;
            for (qsizetype c = 0; c < columns; ++c) {
                const QString cell = rows.at(r).value(c);
                height = std::max(
                    height,
                    m_painter->boundingRect(QRectF(0, 0, width - 2 * pad, 1e6), Qt::TextWordWrap, cell).height());
            }
            height += 2 * pad;
            const double top = take(height);
            for (qsizetype c = 0; c < columns; ++c) {
                const QRectF cell(c * width, top, width, height);
                m_painter->setPen(QPen(Qt::black, millimetre() * 0.15));
                m_painter->drawRect(cell);
                m_painter->drawText(cell.adjusted(pad, pad, -pad, -pad), Qt::TextWordWrap | Qt::AlignVCenter,
                                    rows.at(r).value(c));
            }
        }
    }

private:
    QPagedPaintDevice *m_device;
    QPainter *m_painter;
    QRectF m_area;
    double m_y = 0.0;
};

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
                .arg(interceptCount(result.counted()))
                .arg(russianNumber(result.meanInterceptMicrometres, 2), russianNumber(result.astmGrainNumber, 1),
                     russianNumber(result.gostGrainNumber, 1)));
    }
    lines.append(countingLines());
    lines.append(m_measurements.castIronLines());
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
        if (!m_measurements.isCastIron()) {
            lines.append(m_measurements.isCarbonSteel()
                             ? u"Углерод по правилу рычага ≈ %1 %. %2"_s.arg(
                                   russianNumber(carbonFromPearlite(fraction), 2), carbonEstimateScope())
                             : carbonNotGiven());
        }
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

QStringList MicrographReport::warnings() const
{
    QStringList warnings;
    if (!m_measurements.calibration()) {
        warnings.append(u"Снимок не откалиброван: длины даны в пикселях, номер зерна не определен."_s);
    }
    const MicrographOverlay &overlay = m_measurements.overlay();
    if (const double counted = m_measurements.grainSize().counted();
        !overlay.testLines.isEmpty() && counted < kFewestIntercepts) {
        warnings.append(u"Пересечений %1, меньше %2 на поле, как требует ASTM E112: номер зерна по секущим "
                        "неточен."_s.arg(interceptCount(counted))
                            .arg(kFewestIntercepts));
    }
    if (overlay.region && overlay.grainsInside.size() < kFewestGrains) {
        warnings.append(u"В области подсчета %1 зерен внутри, меньше %2, как требует ASTM E112: номер зерна по "
                        "Джеффрису неточен."_s.arg(overlay.grainsInside.size())
                            .arg(kFewestGrains));
    }
    if (!m_measurements.fields().isEmpty() && m_measurements.fields().size() < kFewestFields) {
        warnings.append(
            u"Полей зрения %1, меньше %2: доверительный интервал среднего широк."_s.arg(m_measurements.fields().size())
                .arg(kFewestFields));
    }
    return warnings;
}

QString MicrographReport::methodName() const
{
    const MicrographOverlay &overlay = m_measurements.overlay();
    if (!overlay.testLines.isEmpty()) {
        return u"секущие"_s;
    }
    if (overlay.region) {
        return u"Джеффрис"_s;
    }
    if (m_measurements.isTintShown()) {
        return u"доля фазы"_s;
    }
    if (!overlay.gridPoints.isEmpty()) {
        return u"точки"_s;
    }
    return u"измерения"_s;
}

void MicrographReport::paintDocument(QPagedPaintDevice *device) const
{
    QPainter painter(device);
    // The picture goes in as its own pixels, not recompressed as a JPEG: the marks sit on what was measured.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    PageFlow flow(device, &painter);
    const double mm = flow.millimetre();
    QFont body = QApplication::font();
    body.setPointSizeF(10.0);
    QFont small = body;
    small.setPointSizeF(8.5);
    QFont heading = body;
    heading.setPointSizeF(14.0);
    heading.setBold(true);
    QFont subheading = body;
    subheading.setBold(true);

    flow.paragraph(u"Отчет об измерении микроструктуры"_s, heading);
    flow.skip(2 * mm);
    const ReportHeader &header = ReportHeader::session();
    const auto orDash = [](const QString &text) { return text.isEmpty() ? u"—"_s : text; };
    flow.table({{u"Студент"_s, u"Группа"_s, u"Образец"_s, u"Материал"_s, u"Травитель"_s, u"Дата"_s},
                {orDash(header.student), orDash(header.group), orDash(header.specimen), orDash(header.material),
                 orDash(header.etchant), orDash(header.date)}},
               small);
    flow.skip(3 * mm);
    const QStringList text = lines();
    flow.paragraph(text.value(0), subheading);
    flow.paragraph(text.value(1), body);
    flow.skip(2 * mm);

    // The picture at its own pixels, scaled by the page; the marks and the scale bar drawn over it as lines.
    const QSize size = m_picture.size();
    if (!size.isEmpty()) {
        const double room =
            std::min(flow.area().height() * 0.55, flow.remaining() > 60 * mm ? flow.remaining() : flow.area().height());
        const QSizeF shown = QSizeF(size).scaled(QSizeF(flow.area().width(), room), Qt::KeepAspectRatio);
        const double top = flow.take(shown.height());
        const QRectF target(QPointF((flow.area().width() - shown.width()) / 2.0, top), shown);
        Viewport whole;
        whole.setViewSize(size);
        whole.setPictureSize(size);
        painter.save();
        painter.translate(target.topLeft());
        painter.scale(shown.width() / size.width(), shown.height() / size.height());
        painter.setClipRect(QRectF(QPointF(0, 0), QSizeF(size)));
        QFont marks = body;
        marks.setPixelSize(std::clamp(size.width() / 50, 10, 40));
        painter.setFont(marks);
        MicrographView::drawScene(painter, m_picture, whole, m_measurements.overlay(), m_measurements.calibration(),
                                  true, false);
        painter.restore();
        if (const std::optional<double> calibration = m_measurements.calibration()) {
            // The bar laid out as on a screen of 96 dots an inch, so that it reads at the size a student expects.
            const double dots = device->logicalDpiX() / 96.0;
            painter.save();
            painter.translate(target.topLeft());
            painter.scale(dots, dots);
            QFont barFont = body;
            barFont.setPixelSize(12);
            painter.setFont(barFont);
            const double micrometresPerDot = *calibration * size.width() / (target.width() / dots);
            MicrographView::drawScaleBar(painter, QRectF(QPointF(0, 0), target.size() / dots), micrometresPerDot);
            painter.restore();
        }
        flow.skip(3 * mm);
    }

    painter.setPen(Qt::black);
    flow.paragraph(u"Результаты"_s, subheading);
    for (qsizetype i = 2; i < text.size(); ++i) {
        flow.paragraph(text.at(i), body);
    }
    // The cast-iron histograms as painted in the panel, at the page's width: bars as lines, labels as text.
    if (const QPicture &plots = m_measurements.castIronPlots(); !plots.isNull()) {
        const QRectF bounds = plots.boundingRect();
        const double scale = flow.area().width() / bounds.width();
        flow.skip(2 * mm);
        const double top = flow.take(bounds.height() * scale);
        painter.save();
        painter.translate(flow.area().left(), top);
        // A picture plays scaled from its own resolution to the device's: the page's layout undoes that.
        const double played = double(plots.logicalDpiX()) / device->logicalDpiX();
        painter.scale(scale * played, scale * played);
        painter.drawPicture(-bounds.topLeft(), plots);
        painter.restore();
    }
    const QList<FieldRecord> &fields = m_measurements.fields();
    if (!fields.isEmpty()) {
        flow.skip(3 * mm);
        flow.paragraph(u"Поля зрения"_s, subheading);
        QList<QStringList> rows;
        QStringList headings{u"Поле"_s};
        for (const FieldMethod &method : fieldMethods()) {
            headings.append(method.title);
        }
        rows.append(headings);
        for (qsizetype i = 0; i < fields.size(); ++i) {
            QStringList row{QString::number(i + 1)};
            for (const FieldMethod &method : fieldMethods()) {
                const std::optional<double> value = fields.at(i).*method.value;
                row.append(value ? fieldValueLabel(*value, method.fraction) : u"—"_s);
            }
            rows.append(row);
        }
        flow.table(rows, small);
        flow.skip(3 * mm);
        flow.paragraph(u"Статистика (ASTM E112, E562)"_s, subheading);
        QList<QStringList> statistics{
            {u"Метод"_s, u"Полей"_s, u"Среднее"_s, u"s"_s, u"95 % ДИ"_s, u"Относительная точность, %"_s}};
        for (const FieldMethod &method : fieldMethods()) {
            const FieldStatistics values = m_measurements.fieldStatistics(method.value);
            if (values.count > 0) {
                statistics.append(statisticsRow(method.title, values, method.fraction));
            }
        }
        flow.table(statistics, small);
    }
    const QStringList cautions = warnings();
    if (!cautions.isEmpty()) {
        flow.skip(3 * mm);
        flow.paragraph(u"Предупреждения"_s, subheading);
        for (const QString &caution : cautions) {
            flow.paragraph(u"• "_s + caution, body);
        }
    }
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
    // The cast-iron histograms, plotted, under the text.
    const QPicture &plots = m_measurements.castIronPlots();
    const QRectF plotBounds = plots.isNull() ? QRectF() : QRectF(plots.boundingRect());
    const double plotScale = plots.isNull() ? 0.0 : textWidth / plotBounds.width();
    const int plotHeight = plots.isNull() ? 0 : int(std::ceil(plotBounds.height() * plotScale));
    textHeight += plots.isNull() ? 0 : plotHeight + margin;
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
    if (!plots.isNull()) {
        painter.save();
        painter.translate(margin, y + margin);
        // Played from the picture's own resolution to the image's; the scale undoes that.
        const double played = double(plots.logicalDpiX()) / image.logicalDpiX();
        painter.scale(plotScale * played, plotScale * played);
        painter.drawPicture(-plotBounds.topLeft(), plots);
        painter.restore();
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
    if (suffix == u"pdf"_s) {
        QPdfWriter writer(file);
        writer.setTitle(m_title);
        writer.setCreator(u"Тевролан"_s);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(20, 15, 15, 15), QPageLayout::Millimeter);
        writer.setResolution(300);
        paintDocument(&writer);
        // QPdfWriter reports no failure of its own; the file is the only witness.
        if (!QFileInfo(file).isFile()) {
            throw AtlasError(u"Не удалось записать файл «%1»"_s.arg(name));
        }
        return;
    }
    const QImage image = compose();
    QImageWriter writer(file, "png");
    if (!writer.write(image)) {
        throw AtlasError(u"Не удалось записать файл «%1»: %2"_s.arg(name, writer.errorString()));
    }
}

void MicrographReport::print(QPrinter *printer) const
{
    paintDocument(printer);
}

} // namespace tevrolan
