#include "viewer/micrograph/MeasureCommand.h"

#include "content/AtlasError.h"
#include "content/RussianPlural.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/CarbonEstimate.h"
#include "measure/FieldStatistics.h"
#include "measure/PhaseFraction.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/GraphiteCommand.h"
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
struct Column
{
    QString title;
    char format;
    int precision;
};

QList<Column> columnsOf(MeasureMethod method)
{
    if (method == MeasureMethod::Grain) {
        return {{u"мкм/пиксель"_s, 'g', 6},        {u"Пересечений"_s, 'f', 0},
                {u"Длина секущих, мкм"_s, 'f', 1}, {u"Средняя хорда ℓ, мкм"_s, 'f', 2},
                {u"Балл G (ASTM E112)"_s, 'f', 2}, {u"Номер зерна (ГОСТ 5639-82)"_s, 'f', 2}};
    }
    if (method == MeasureMethod::Graphite) {
        QList<Column> columns;
        for (const GraphiteColumn &column : graphiteColumns()) {
            columns.append({column.title, column.precision == 6 ? 'g' : 'f', column.precision});
        }
        return columns;
    }
    return {
        {u"Порог (Оцу)"_s, 'f', 0}, {u"Площадная доля тёмной фазы, %"_s, 'f', 2}, {u"Оценка: углерод, %"_s, 'f', 3}};
}

std::optional<double> statedScale(const QString &file)
{
    QFile device(file);
    if (!device.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    return tiffMicrometresPerPixel(device);
}

QList<double> grainRow(const SpecimenFile &specimen, double micrometresPerPixel)
{
    const QList<QLineF> lines = testPatternLines(QSizeF(specimen.image.size()));
    const InterceptResult result = automaticGrainSize(specimen.image, lines, micrometresPerPixel);
    const auto nan = std::nan("");
    return {micrometresPerPixel,
            double(result.intercepts),
            result.totalLengthMicrometres,
            result.valid ? result.meanInterceptMicrometres : nan,
            result.valid ? result.astmGrainNumber : nan,
            result.valid ? result.gostGrainNumber : nan};
}

QList<double> phaseRow(const SpecimenFile &specimen)
{
    const GreyHistogram histogram = greyHistogram(specimen.image);
    const int threshold = otsuThreshold(histogram);
    // Etched ferrite boundaries are as dark as pearlite but no part of it.
    const double dark = areaFraction(specimen.image, threshold, Phase::Dark, kThinnestPhasePixels);
    return {double(threshold), dark * 100.0, carbonFromPearlite(dark)};
}

// A name that cannot break the table's columns or rows.
QString cell(QString text)
{
    return text.replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
}

void writeRow(QTextStream &out, const QString &label, const QList<double> &values, const QList<Column> &columns)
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
    out << '\n';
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
    const auto line = [&](const QString &label, const std::function<double(const FieldStatistics &)> &pick) {
        QList<double> values;
        for (const FieldStatistics &s : statistics) {
            values.append(s.count > 0 ? pick(s) : std::nan(""));
        }
        writeRow(out, label, values, columns);
    };
    const auto fields = qint64(rows.size());
    line(u"Среднее (%1)"_s.arg(countedNoun(fields, u"поле"_s, u"поля"_s, u"полей"_s)),
         [](const FieldStatistics &s) { return s.mean; });
    if (fields < 2) {
        return;
    }
    line(u"Стандартное отклонение"_s, [](const FieldStatistics &s) { return s.standardDeviation; });
    line(u"95 % доверительный интервал, ±"_s, [](const FieldStatistics &s) { return s.confidenceHalfWidth; });
    line(u"Относительная точность, %"_s, [](const FieldStatistics &s) { return s.relativeAccuracyPercent; });
}

} // namespace

std::optional<MeasureRequest> measureRequest(const QString &method, const std::optional<QString> &micrometresPerPixel,
                                             const QStringList &files, QString *error)
{
    MeasureRequest request;
    if (method == u"grain"_s) {
        request.method = MeasureMethod::Grain;
    } else if (method == u"phase"_s) {
        request.method = MeasureMethod::Phase;
    } else if (method == u"graphite"_s) {
        request.method = MeasureMethod::Graphite;
    } else {
        *error = u"Неизвестный метод измерения «%1»: ожидается grain, phase или graphite."_s.arg(method);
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
    return u"Использование: tevrolan --measure=grain|phase|graphite [--um-per-px=ЧИСЛО] ФАЙЛ...\n"
           "  --measure=grain   величина зерна методом секущих (ASTM E112, ГОСТ 5639-82);\n"
           "  --measure=phase   площадная доля тёмной фазы (ASTM E1245) и оценка углерода;\n"
           "  --measure=graphite графит чугуна до травления: степень сфероидизации, число включений на мм²,\n"
           "                    доля графита, класс размера (ISO 945-1, ISO 945-4, ASTM E2567, ГОСТ 3443-87);\n"
           "  --um-per-px=ЧИСЛО масштаб снимка, мкм на пиксель; для grain и graphite обязателен, если его не\n"
           "                    указывает сам файл TIFF.\n"_s;
}

int runMeasureCommand(const MeasureRequest &request, QTextStream &out, QTextStream &err)
{
    // Grain size and graphite need a scale for every file; asked before anything is measured, so that a half-written
    // table never ends in a usage error.
    QHash<QString, double> scales;
    if (request.method == MeasureMethod::Grain || request.method == MeasureMethod::Graphite) {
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
    const QList<Column> columns = columnsOf(request.method);
    out << u"Файл"_s;
    for (const Column &column : columns) {
        out << '\t' << column.title;
    }
    out << '\n';
    QList<QList<double>> rows;
    int status = kMeasureDone;
    for (const QString &file : request.files) {
        try {
            const SpecimenFile specimen = SpecimenFile::read(file);
            if (request.method == MeasureMethod::Graphite) {
                QString note;
                rows.append(graphiteRow(specimen.image, scales.value(file), &note));
                if (!note.isEmpty()) {
                    err << QFileInfo(file).fileName() << u": "_s << note << '\n';
                }
            } else {
                rows.append(request.method == MeasureMethod::Grain ? grainRow(specimen, scales.value(file))
                                                                   : phaseRow(specimen));
            }
            writeRow(out, file, rows.constLast(), columns);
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
