#include "viewer/micrograph/MeasureCommand.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/CarbonEstimate.h"
#include "measure/FieldStatistics.h"
#include "measure/GrainMap.h"
#include "measure/PhaseFraction.h"
#include "measure/PhaseShare.h"
#include "measure/ResultWarnings.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/SpecimenFile.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QTextStream>

#include <cmath>
#include <functional>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// One numeric column of the table: its title, how its number is written, and where the number comes from.
// What a column's summary rows hold: the mean of the fields (with its spread only for the measured quantity
// itself, ℓ or the share, as ASTM E112 and E562 take their statistics), or a grain number from the mean ℓ.
enum class Summary
{
    Mean,
    MeanAndSpread,
    AstmFromMeanIntercept,
    GostFromMeanIntercept
};

struct Column
{
    QString title;
    char format;
    int precision;
    Summary summary = Summary::Mean;
};

QList<Column> columnsOf(const MeasureRequest &request)
{
    if (request.method == MeasureMethod::Grain) {
        return {{u"мкм/пиксель"_s, 'g', 6},
                {u"Пересечений"_s, 'f', 1},
                {u"Длина секущих, мкм"_s, 'f', 1},
                {u"Средняя хорда ℓ, мкм"_s, 'f', 2, Summary::MeanAndSpread},
                {u"Балл G (ASTM E112)"_s, 'f', 2, Summary::AstmFromMeanIntercept},
                {u"Номер зерна (ГОСТ 5639-82)"_s, 'f', 2, Summary::GostFromMeanIntercept}};
    }
    QList<Column> columns{{u"Порог (Оцу)"_s, 'f', 0},
                          {u"Площадная доля тёмной фазы, %"_s, 'f', 2, Summary::MeanAndSpread}};
    if (request.carbon) {
        columns.append({u"Оценка: углерод, %"_s, 'f', 3});
    }
    return columns;
}

std::optional<double> statedScale(const QString &file)
{
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return tiffMicrometresPerPixel(device);
}

// The intercepts are the crossings of the whole picture's grain map along rows and columns spaced to its grains.
QList<double> grainRow(const SpecimenFile &specimen, double micrometresPerPixel, QString *note)
{
    const GrainMap map = grainMap(specimen.image);
    if (map.isNull()) {
        // Too large a picture for a map: the valleys along the standard pattern, and a word on what that means.
        const QList<QLineF> lines = testPatternLines(QSizeF(specimen.image.size()));
        const InterceptResult result = automaticGrainSize(specimen.image, lines, micrometresPerPixel);
        const auto nan = std::nan("");
        *note = u"Снимок больше 16,8 Мпикс: пересечения найдены только вдоль семи секущих, без карты зерен. "_s +
                fewInterceptsWarning(result.intercepts);
        return {micrometresPerPixel,
                double(result.intercepts),
                result.totalLengthMicrometres,
                result.valid ? result.meanInterceptMicrometres : nan,
                result.valid ? result.astmGrainNumber : nan,
                result.valid ? result.gostGrainNumber : nan};
    }
    NetworkIntercepts counted;
    const double interceptPixels = networkMeanIntercept(map, &counted);
    const auto nan = std::nan("");
    const double length = counted.lengthPixels * micrometresPerPixel;
    const bool valid = counted.crossings > 0.0 && interceptPixels > 0.0;
    const double intercept = valid ? length / counted.crossings : nan;
    QStringList notes{fewInterceptsWarning(counted.crossings), smallGrainsWarning(interceptPixels)};
    notes.removeAll(QString());
    *note = notes.join(u' ');
    return {micrometresPerPixel,
            counted.crossings,
            length,
            intercept,
            valid ? astmGrainNumber(intercept / 1000.0) : nan,
            valid ? gostGrainNumber(intercept / 1000.0) : nan};
}

QList<double> phaseRow(const SpecimenFile &specimen, bool carbon, QString *note)
{
    // Etched ferrite boundaries are as dark as pearlite but no part of it: phaseShare leaves out such lines.
    const PhaseShare share = phaseShare(specimen.image, Phase::Dark);
    QList<double> row{double(share.threshold), share.fraction * 100.0};
    if (carbon) {
        if (share.fraction > 0.98) {
            *note = u"углерод не оценён: снимок почти целиком тёмный, это не доэвтектоидная сталь"_s;
            row.append(std::nan(""));
        } else {
            row.append(carbonFromPearlite(share.fraction));
        }
    }
    return row;
}

// A name that cannot break the table's columns or rows.
QString cell(QString text)
{
    return text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

void writeRow(QTextStream &out, const QString &label, const QList<double> &values, const QList<Column> &columns,
              const QString &note = {})
{
    out << cell(label);
    for (qsizetype i = 0; i < values.size(); ++i) {
        out << '\t';
        if (std::isfinite(values[i])) {
            // QString::number writes the C locale's point whatever the user's locale is.
            out << QString::number(values[i], columns[i].format, columns[i].precision);
        } else {
            out << u"—"_s;
        }
    }
    out << '\t' << cell(note) << '\n';
}

void writeSummary(QTextStream &out, const QList<QList<double>> &rows, const QList<Column> &columns)
{
    QList<FieldStatistics> statistics;
    for (qsizetype c = 0; c < columns.size(); ++c) {
        QList<double> values;
        for (const QList<double> &row : rows) {
            if (std::isfinite(row[c])) {
                values.append(row[c]);
            }
        }
        statistics.append(fieldStatistics(values));
    }
    double meanIntercept = std::nan("");
    for (qsizetype c = 0; c < columns.size(); ++c) {
        if (columns[c].summary == Summary::MeanAndSpread && statistics[c].count > 0) {
            meanIntercept = statistics[c].mean;
        }
    }
    const auto line = [&](const QString &label, const std::function<double(const FieldStatistics &)> &pick, bool spread,
                          const QString &note = {}) {
        QList<double> values;
        for (qsizetype c = 0; c < columns.size(); ++c) {
            const FieldStatistics &s = statistics[c];
            double value = s.count > 0 ? pick(s) : std::nan("");
            if (spread && columns[c].summary != Summary::MeanAndSpread) {
                value = std::nan("");
            } else if (columns[c].summary == Summary::AstmFromMeanIntercept) {
                value = astmGrainNumber(meanIntercept / 1000.0);
            } else if (columns[c].summary == Summary::GostFromMeanIntercept) {
                value = gostGrainNumber(meanIntercept / 1000.0);
            }
            values.append(value);
        }
        writeRow(out, label, values, columns, note);
    };
    const auto fields = qint64(rows.size());
    line(
        u"Среднее (%1)"_s.arg(countedNoun(fields, u"поле"_s, u"поля"_s, u"полей"_s)),
        [](const FieldStatistics &s) { return s.mean; }, false);
    if (fields < 2) {
        return;
    }
    const QString fewFields = fewFieldsWarning(int(fields));
    line(
        u"Стандартное отклонение"_s, [](const FieldStatistics &s) { return s.standardDeviation; }, true);
    line(
        u"95 % доверительный интервал, ±"_s, [](const FieldStatistics &s) { return s.confidenceHalfWidth; }, true,
        fewFields);
    line(
        u"Относительная точность, %"_s, [](const FieldStatistics &s) { return s.relativeAccuracyPercent; }, true,
        fewFields);
}

} // namespace

std::optional<MeasureRequest> measureRequest(const QString &method, const std::optional<QString> &micrometresPerPixel,
                                             const QStringList &files, QString *error, bool carbon)
{
    MeasureRequest request;
    request.carbon = carbon;
    if (method == u"grain"_s) {
        request.method = MeasureMethod::Grain;
    } else if (method == u"phase"_s) {
        request.method = MeasureMethod::Phase;
    } else {
        *error = u"Неизвестный метод измерения «%1»: ожидается grain или phase."_s.arg(method);
        return std::nullopt;
    }
    if (micrometresPerPixel) {
        QString text = micrometresPerPixel->trimmed();
        bool ok = false;
        const double value = text.replace(u',', u'.').toDouble(&ok);
        if (!ok || !std::isfinite(value) || value <= 0.0) {
            *error =
                u"Масштаб «%1» должен быть положительным числом микрометров на пиксель."_s.arg(*micrometresPerPixel);
            return std::nullopt;
        }
        request.micrometresPerPixel = value;
    }
    if (files.isEmpty()) {
        *error = u"Не указан ни один файл снимка."_s;
        return std::nullopt;
    }
    request.files = files;
    return request;
}

QString measureUsage()
{
    return u"Использование: tevrolan --measure=grain|phase [--um-per-px=ЧИСЛО] [--carbon] ФАЙЛ...\n"
           "  --measure=grain   величина зерна методом секущих (ASTM E112, ГОСТ 5639-82);\n"
           "  --measure=phase   площадная доля тёмной фазы (ASTM E1245);\n"
           "  --um-per-px=ЧИСЛО масштаб снимка, мкм на пиксель; для grain обязателен, если его не указывает\n"
           "                    сам файл TIFF;\n"
           "  --carbon          для phase: снимок — отожжённая или нормализованная доэвтектоидная углеродистая\n"
           "                    сталь; добавляет оценку углерода по доле перлита (не выше 0,8 %).\n"_s;
}

int runMeasureCommand(const MeasureRequest &request, QTextStream &out, QTextStream &err)
{
    // Grain size needs a scale for every file; asked before anything is measured, so that a half-written table
    // never ends in a usage error.
    QHash<QString, double> scales;
    if (request.method == MeasureMethod::Grain) {
        for (const QString &file : request.files) {
            const std::optional<double> scale =
                request.micrometresPerPixel ? request.micrometresPerPixel : statedScale(file);
            if (scale) {
                scales.insert(file, *scale);
            } else if (QFileInfo(file).isFile()) {
                err << u"Для снимка «%1» не задан масштаб: укажите --um-per-px."_s.arg(QFileInfo(file).fileName())
                    << '\n'
                    << measureUsage();
                err.flush();
                return kMeasureUsage;
            }
        }
    }
    const QList<Column> columns = columnsOf(request);
    out << u"Файл"_s;
    for (const Column &column : columns) {
        out << '\t' << column.title;
    }
    out << '\t' << u"Примечание"_s << '\n';
    QList<QList<double>> rows;
    int status = kMeasureDone;
    for (const QString &file : request.files) {
        try {
            const SpecimenFile specimen = SpecimenFile::read(file);
            QString note;
            rows.append(request.method == MeasureMethod::Grain ? grainRow(specimen, scales.value(file), &note)
                                                               : phaseRow(specimen, request.carbon, &note));
            writeRow(out, file, rows.constLast(), columns, note);
        } catch (const AtlasError &error) {
            err << error.message() << '\n';
            status = kMeasureUnreadable;
        }
    }
    if (!rows.isEmpty()) {
        writeSummary(out, rows, columns);
    }
    out.flush();
    err.flush();
    return status;
}

} // namespace tevrolan
