#include "viewer/micrograph/CastIronPanel.h"
#include "viewer/micrograph/PanelWidgets.h"

#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QVBoxLayout>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

constexpr int kRoundnessBins = 10;

QString number(double value, int decimals)
{
    return QLocale(QLocale::Russian, QLocale::Russia).toString(value, 'f', decimals);
}

struct LegendEntry
{
    QString text;
    ParticleStatus status;
    GraphiteForm form;
};

const QList<LegendEntry> &legend()
{
    static const QList<LegendEntry> entries{
        {u"VI шаровидный"_s, ParticleStatus::Counted, GraphiteForm::VI},
        {u"V неправильной шаровидной формы"_s, ParticleStatus::Counted, GraphiteForm::V},
        {u"IV хлопьевидный"_s, ParticleStatus::Counted, GraphiteForm::IV},
        {u"III вермикулярный"_s, ParticleStatus::Counted, GraphiteForm::III},
        {u"II крабовидный"_s, ParticleStatus::Counted, GraphiteForm::II},
        {u"I пластинчатый"_s, ParticleStatus::Counted, GraphiteForm::I},
        {u"у края снимка (в доле и ½ в счете)"_s, ParticleStatus::Edge, GraphiteForm::I},
        {u"меньше 10 мкм (не считается)"_s, ParticleStatus::TooSmall, GraphiteForm::I},
        {u"исключено щелчком"_s, ParticleStatus::Excluded, GraphiteForm::I},
    };
    return entries;
}

} // namespace

// Bars over named bins, with an optional limit marked; drawn the same in the panel and in the report.
class ParticleHistogram final : public QWidget
{
public:
    ParticleHistogram(QString title, QString objectName, QWidget *parent) : QWidget(parent), m_title(std::move(title))
    {
        nameControl(this, objectName, m_title);
        setMinimumHeight(130);
    }

    void setBars(const QList<double> &values, const QStringList &labels, double markAt)
    {
        m_values = values;
        m_labels = labels;
        m_markAt = markAt;
        QStringList description;
        for (qsizetype i = 0; i < values.size(); ++i) {
            description.append(labels.value(i) + u": "_s + number(values[i], 1));
        }
        setAccessibleDescription(description.join(u"; "_s));
        update();
    }

    static void paint(QPainter &painter, const QRect &area, const QString &title, const QList<double> &values,
                      const QStringList &labels, double markAt)
    {
        painter.save();
        painter.fillRect(area, Qt::white);
        painter.setPen(QColor(60, 60, 60));
        const QFontMetrics metrics = painter.fontMetrics();
        const int line = metrics.height();
        const QRect titleBox = metrics.boundingRect(area.adjusted(4, 2, -4, 0), Qt::TextWordWrap, title);
        painter.drawText(titleBox, Qt::TextWordWrap, title);
        const QRect plot = area.adjusted(4, titleBox.height() + 6, -4, -line - 2);
        const double top = values.isEmpty() ? 0.0 : *std::max_element(values.begin(), values.end());
        if (values.isEmpty() || top <= 0.0 || plot.width() < values.size()) {
            painter.drawText(plot, Qt::AlignCenter, u"нет включений"_s);
            painter.restore();
            return;
        }
        const double step = double(plot.width()) / double(values.size());
        for (qsizetype i = 0; i < values.size(); ++i) {
            const double h = plot.height() * values[i] / top;
            const QRectF bar(plot.left() + i * step + 1.0, plot.bottom() - h, step - 2.0, h);
            painter.fillRect(bar, QColor(70, 110, 170));
            painter.setPen(QColor(60, 60, 60));
            // A scale's labels stand at the bins' left edges, where their values are; classes under their bars.
            const QRectF under = markAt >= 0.0 ? QRectF(plot.left() + (i - 0.5) * step, plot.bottom() + 2, step, line)
                                               : QRectF(plot.left() + i * step, plot.bottom() + 2, step, line);
            painter.drawText(under, Qt::AlignCenter, labels.value(i));
        }
        painter.drawLine(plot.bottomLeft(), plot.bottomRight());
        if (markAt >= 0.0) {
            const double x = plot.left() + markAt * plot.width();
            painter.setPen(QPen(QColor(200, 40, 40), 1.5, Qt::DashLine));
            painter.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
        }
        painter.restore();
    }

protected:
    void paintEvent(QPaintEvent * /*event*/) override
    {
        QPainter painter(this);
        paint(painter, rect(), m_title, m_values, m_labels, m_markAt);
    }

private:
    QString m_title;
    QList<double> m_values;
    QStringList m_labels;
    double m_markAt = -1.0;
};

namespace {

QList<double> sizeBars(const GraphiteRating &rating)
{
    QList<double> bars;
    for (int c = 1; c <= 8; ++c) {
        bars.append(100.0 * rating.sizeArea[size_t(c)]);
    }
    return bars;
}

QList<double> roundnessBars(const GraphiteRating &rating)
{
    QList<double> bars(kRoundnessBins, 0.0);
    for (const double r : rating.roundness) {
        bars[std::clamp(int(r * kRoundnessBins), 0, kRoundnessBins - 1)] += 1.0;
    }
    return bars;
}

QStringList sizeLabels()
{
    return {u"1"_s, u"2"_s, u"3"_s, u"4"_s, u"5"_s, u"6"_s, u"7"_s, u"8"_s};
}

QStringList roundnessLabels()
{
    QStringList labels;
    for (int i = 0; i < kRoundnessBins; ++i) {
        labels.append(i % 2 == 0 ? number(double(i) / kRoundnessBins, 1) : QString());
    }
    return labels;
}

const QString kSizeTitle = u"Класс размера (ISO 945-1): доля площади графита, %"_s;
const QString kRoundnessTitle = u"Округлость (ISO 945-4): число включений; черта — граница шаровидного, 0,6"_s;

} // namespace

CastIronPanel::CastIronPanel(Measurements *measurements, QWidget *parent)
    : QWidget(parent), m_measurements(measurements)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The rating's lines, the legend and two histograms are taller than a laptop's window leaves the tab: they
    // scroll rather than push the window off the screen.
    auto *scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    outer->addWidget(scroll);
    auto *box = new QGroupBox(u"Чугун: графит и матрица"_s);
    scroll->setWidget(box);
    auto *layout = new QVBoxLayout(box);
    auto *buttons = new QHBoxLayout;
    auto *rateButton = new QPushButton(u"Оценить графит"_s, box);
    nameControl(rateButton, u"RateGraphite"_s, u"Оценить графит"_s);
    connect(rateButton, &QPushButton::clicked, this, &CastIronPanel::rate);
    auto *matrixButton = new QPushButton(u"Матрица: перлит"_s, box);
    nameControl(matrixButton, u"RateMatrix"_s, u"Оценить перлит металлической основы"_s);
    connect(matrixButton, &QPushButton::clicked, this, &CastIronPanel::rateMatrix);
    buttons->addWidget(rateButton);
    buttons->addWidget(matrixButton);
    layout->addLayout(buttons);
    m_shown = new QCheckBox(u"Показать включения по классам"_s, box);
    nameControl(m_shown, u"ShowParticles"_s, u"Показать включения по классам"_s);
    m_shown->setChecked(true);
    connect(m_shown, &QCheckBox::toggled, this, [this] { present(); });
    layout->addWidget(m_shown);
    auto *hint = new QLabel(u"Щелчок инструментом «Включения» исключает включение или возвращает его; линия "
                            "инструментом «Разделить» разделяет слипшиеся включения."_s,
                            box);
    hint->setWordWrap(true);
    hint->setStyleSheet(u"color: palette(mid);"_s);
    layout->addWidget(hint);
    auto *legendBox = new QGridLayout;
    for (qsizetype i = 0; i < legend().size(); ++i) {
        const LegendEntry &entry = legend().at(i);
        auto *chip = new QLabel(box);
        QPixmap swatch(14, 14);
        swatch.fill(particleColour(entry.status, entry.form));
        chip->setPixmap(swatch);
        auto *text = new QLabel(entry.text, box);
        legendBox->addWidget(chip, int(i), 0);
        legendBox->addWidget(text, int(i), 1);
    }
    legendBox->setColumnStretch(1, 1);
    layout->addLayout(legendBox);
    m_result = selectableLabel(box, u"GraphiteResult"_s, u"Оценка графита"_s);
    layout->addWidget(m_result);
    m_sizes = new ParticleHistogram(kSizeTitle, u"SizeHistogram"_s, box);
    m_roundness = new ParticleHistogram(kRoundnessTitle, u"RoundnessHistogram"_s, box);
    layout->addWidget(m_sizes);
    layout->addWidget(m_roundness);
    m_sizes->hide();
    m_roundness->hide();
    m_matrix = selectableLabel(box, u"MatrixResult"_s, u"Перлит металлической основы"_s);
    layout->addWidget(m_matrix);
    layout->addStretch(1);
    m_result->setText(u"Графит не оценен."_s);
    connect(m_measurements, &Measurements::changed, this, &CastIronPanel::refresh);
    refresh();
}

bool CastIronPanel::isCastIronCaption(const QString &caption)
{
    return caption.contains(u"чугун"_s, Qt::CaseInsensitive) || caption.contains(u"графит"_s, Qt::CaseInsensitive);
}

bool CastIronPanel::ratesOnOpening(const QString &caption)
{
    static const QRegularExpression figure(u"^\\s*Фиг\\.\\s*(\\d+)\\."_s);
    const QRegularExpressionMatch match = figure.match(caption);
    static const QList<int> graphite{30, 31, 36, 37, 39};
    return match.hasMatch() && graphite.contains(match.captured(1).toInt());
}

QColor CastIronPanel::particleColour(ParticleStatus status, GraphiteForm form)
{
    switch (status) {
    case ParticleStatus::Edge:
        return QColor(150, 150, 150);
    case ParticleStatus::TooSmall:
        return QColor(205, 205, 205);
    case ParticleStatus::Excluded:
        return QColor(225, 35, 35);
    case ParticleStatus::Counted:
        break;
    }
    switch (form) {
    case GraphiteForm::VI:
        return QColor(30, 160, 60);
    case GraphiteForm::V:
        return QColor(150, 200, 30);
    case GraphiteForm::IV:
        return QColor(245, 160, 20);
    case GraphiteForm::III:
        return QColor(175, 70, 210);
    case GraphiteForm::II:
        return QColor(0, 165, 165);
    case GraphiteForm::I:
        break;
    }
    return QColor(30, 110, 235);
}

void CastIronPanel::refresh()
{
    const QImage &picture = m_measurements->picture();
    const qint64 key = picture.cacheKey();
    if (key != m_pictureKey) {
        // Another picture, or the whole of it come in: the particles are found on it anew.
        m_pictureKey = key;
        m_madeFrom.reset();
        if (m_rateWhenShown && !picture.isNull()) {
            m_rateWhenShown = false;
            if (!m_measurements->castIron().rated) {
                m_measurements->adoptGraphiteRating(); // its changed() comes back here
                return;
            }
        }
    }
    const CastIronState &asked = m_measurements->castIron();
    if (!asked.rated || picture.isNull()) {
        if (m_madeFrom || m_rating.valid || !m_measurements->castIronLines().isEmpty() ||
            !m_measurements->overlay().particleTint.isNull()) {
            clearRating();
        }
        return;
    }
    const bool reanalyse = !m_madeFrom || m_madeFrom->cuts != asked.cuts || m_madeFrom->matrix != asked.matrix;
    if (reanalyse) {
        analyse();
    }
    if (reanalyse || m_madeFrom->leftOut != asked.leftOut || m_measurements->calibration() != m_scale) {
        m_madeFrom = asked;
        present();
    }
}

void CastIronPanel::clearRating()
{
    m_madeFrom.reset();
    m_analysis = {};
    m_rating = {};
    m_pearlite = -1.0;
    m_result->setText(u"Графит не оценен."_s);
    m_matrix->clear();
    m_sizes->setBars({}, {}, -1.0);
    m_roundness->setBars({}, {}, -1.0);
    m_sizes->hide();
    m_roundness->hide();
    m_measurements->setCastIronRating(QImage(), {}, QPicture());
}

void CastIronPanel::rate()
{
    if (m_measurements->picture().isNull()) {
        Q_EMIT message(u"Снимок еще загружается: графит оценивается по всему снимку."_s);
        return;
    }
    m_measurements->rateGraphite(false);
}

void CastIronPanel::analyse()
{
    const CastIronState &asked = m_measurements->castIron();
    ParticleOptions options;
    options.cuts = asked.cuts;
    // The matrix asks for an etched picture: its graphite is parted from the pearlite by three classes of grey.
    options.etched = asked.matrix;
    m_analysis = analyseParticles(m_measurements->picture(), options);
    m_pearlite = asked.matrix ? pearliteShareOfMatrix(m_measurements->picture(), m_analysis) : -1.0;
}

bool CastIronPanel::toggleParticleAt(QPointF picturePoint)
{
    if (!m_madeFrom) {
        return false;
    }
    const qsizetype index = particleAt(m_analysis, picturePoint.toPoint());
    if (index < 0) {
        return false;
    }
    // Left out by points, not by index, so that a new parting of the particles finds them again.
    QList<QPointF> leftOut = m_measurements->castIron().leftOut;
    const auto same = std::find_if(leftOut.begin(), leftOut.end(), [&](const QPointF &point) {
        return particleAt(m_analysis, point.toPoint()) == index;
    });
    if (same != leftOut.end()) {
        leftOut.erase(same);
    } else {
        leftOut.append(picturePoint);
    }
    m_measurements->setParticlesLeftOut(leftOut);
    return true;
}

void CastIronPanel::partAlong(const QLineF &pictureLine)
{
    if (!m_madeFrom || pictureLine.length() < 2.0) {
        return;
    }
    m_measurements->partParticles(pictureLine);
}

void CastIronPanel::present()
{
    if (!m_madeFrom) {
        return;
    }
    m_scale = m_measurements->calibration();
    QSet<qsizetype> excluded;
    for (const QPointF &point : m_madeFrom->leftOut) {
        if (const qsizetype index = particleAt(m_analysis, point.toPoint()); index >= 0) {
            excluded.insert(index);
        }
    }
    m_rating = rateGraphite(m_analysis, m_scale.value_or(0.0), excluded);
    QStringList text;
    if (!m_scale) {
        text.append(u"Задайте масштаб снимка: без него нет ни наименьшего размера 10 мкм, ни классов размера, ни "
                    "числа на мм²."_s);
    } else if (m_rating.darkGround) {
        text.append(u"Темное занимает больше половины снимка: это не графит на светлом поле, снимок не оценен."_s);
    } else if (!m_rating.valid) {
        text.append(u"Нет ни одного включения графита не меньше 10 мкм целиком в поле."_s);
    } else {
        const GraphiteRating &r = m_rating;
        text.append(u"Степень сфероидизации: %1 % по числу, %2 % по площади (ISO 945-4, ASTM E2567)"_s.arg(
            number(r.nodularityByNumber, 1), number(r.nodularityByArea, 1)));
        text.append(u"Шаровидных включений на мм²: %1; всех включений на мм²: %2"_s.arg(
            number(r.nodulesPerSquareMillimetre, 1), number(r.particlesPerSquareMillimetre, 1)));
        text.append(u"Площадная доля графита: %1 % (%2)"_s.arg(number(r.graphiteSharePercent, 2),
                                                               gostAmountName(r.graphiteSharePercent, r.nodular)));
        text.append(u"Форма: %1 (%2); размер: класс %3 по ISO 945-1 (%4)"_s.arg(
            isoFormName(r.mainForm), gostFormName(r.mainForm), QString::number(r.sizeClass),
            gostSizeName(r.sizeClass, r.nodular)));
        text.append(u"Включений оценено %1, у края %2, меньше 10 мкм %3, исключено %4"_s.arg(r.counted)
                        .arg(r.edge)
                        .arg(r.tooSmall)
                        .arg(r.excluded));
        if (r.counted < 100) {
            text.append(u"Меньше 100 оцененных включений: для ISO 945-4 возьмите больше полей зрения."_s);
        }
    }
    m_result->setText(text.join(u'\n'));
    m_sizes->setBars(sizeBars(m_rating), sizeLabels(), -1.0);
    m_roundness->setBars(roundnessBars(m_rating), roundnessLabels(), 0.6);
    // Histograms only of a rating: before one they would be two empty boxes in the way.
    m_sizes->setVisible(m_rating.valid);
    m_roundness->setVisible(m_rating.valid);
    if (m_pearlite >= 0.0) {
        m_matrix->setText(u"Перлит в металлической основе (графит исключен): %1 % — %2 по ГОСТ 3443-87"_s.arg(
            number(100.0 * m_pearlite, 1), gostPearliteName(m_pearlite)));
    } else {
        m_matrix->clear();
    }
    m_measurements->setCastIronRating(m_shown->isChecked() ? particleTint() : QImage(), reportLines(), plots());
}

void CastIronPanel::rateMatrix()
{
    if (m_measurements->picture().isNull()) {
        Q_EMIT message(u"Снимок еще загружается: основа оценивается по всему снимку."_s);
        return;
    }
    m_measurements->rateGraphite(true);
    if (m_madeFrom && m_pearlite < 0.0) {
        Q_EMIT message(u"На снимке не осталось металлической основы вне графита."_s);
    }
}

QImage CastIronPanel::particleTint() const
{
    QImage tint(m_analysis.size, QImage::Format_ARGB32_Premultiplied);
    tint.fill(Qt::transparent);
    for (qsizetype i = 0; i < m_analysis.particles.size(); ++i) {
        const ParticleStatus status =
            m_scale ? m_rating.status.value(i, ParticleStatus::Counted)
                    : (m_analysis.particles[i].touchesEdge ? ParticleStatus::Edge : ParticleStatus::Counted);
        QColor colour = particleColour(status, graphiteForm(m_analysis.particles[i]));
        colour.setAlpha(170);
        const QRgb pixel = qPremultiply(colour.rgba());
        for (const ParticleRun &run : m_analysis.particles[i].runs) {
            auto *line = reinterpret_cast<QRgb *>(tint.scanLine(run.y));
            std::fill(line + run.begin, line + run.end, pixel);
        }
    }
    return tint;
}

QPicture CastIronPanel::plots() const
{
    if (!m_rating.valid) {
        return QPicture();
    }
    // Recorded as painting, not pixels: the report's PDF draws the bars as lines and the labels as text.
    QPicture image;
    QPainter painter(&image);
    QFont font = painter.font();
    font.setPixelSize(14);
    painter.setFont(font);
    ParticleHistogram::paint(painter, QRect(0, 0, 445, 220), kSizeTitle, sizeBars(m_rating), sizeLabels(), -1.0);
    ParticleHistogram::paint(painter, QRect(455, 0, 445, 220), kRoundnessTitle, roundnessBars(m_rating),
                             roundnessLabels(), 0.6);
    painter.end();
    // The whole plotting area, white margins included, is what the report lays out.
    image.setBoundingRect(QRect(0, 0, 900, 220));
    return image;
}

QStringList CastIronPanel::reportLines() const
{
    QStringList lines;
    if (!m_rating.valid) {
        return lines;
    }
    const GraphiteRating &r = m_rating;
    lines.append(u"Графит (ISO 945-1, ISO 945-4, ASTM E2567, ГОСТ 3443-87): степень сфероидизации %1 % по числу, %2 % "
                 "по площади; %3 шаровидных включений на мм²; доля графита %4 % (%5); форма %6 (%7); размер класса %8 "
                 "(%9); оценено %10 включений, у края %11, исключено %12"_s
                     .arg(number(r.nodularityByNumber, 1), number(r.nodularityByArea, 1),
                          number(r.nodulesPerSquareMillimetre, 1), number(r.graphiteSharePercent, 2),
                          gostAmountName(r.graphiteSharePercent, r.nodular), isoFormName(r.mainForm),
                          gostFormName(r.mainForm), QString::number(r.sizeClass), gostSizeName(r.sizeClass, r.nodular))
                     .arg(r.counted)
                     .arg(r.edge)
                     .arg(r.excluded));
    if (m_pearlite >= 0.0) {
        lines.append(u"Перлит металлической основы: %1 % — %2 по ГОСТ 3443-87"_s.arg(number(100.0 * m_pearlite, 1),
                                                                                     gostPearliteName(m_pearlite)));
    }
    return lines;
}

} // namespace tevrolan
