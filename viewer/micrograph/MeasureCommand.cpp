#include "viewer/micrograph/MeasureCommand.h"

#include "content/AtlasError.h"
#include "measure/AutomaticIntercepts.h"
#include "measure/Calibration.h"
#include "measure/CarbonEstimate.h"
#include "measure/GrainMap.h"
#include "measure/PhaseFraction.h"
#include "measure/PhaseShare.h"
#include "measure/ResultWarnings.h"
#include "measure/TestPattern.h"
#include "viewer/micrograph/GraphiteCommand.h"
#include "viewer/micrograph/SpecimenFile.h"
#include "viewer/micrograph/TiffResolution.h"

#include <QCollator>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QTextStream>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

const double kNoValue = std::nan("");

// Grey levels between the darkest and the lightest half per cent of a picture below which no threshold divides it:
// an all-white, all-black or all-grey picture, or one of sensor noise alone.
constexpr int kLeastContrastLevels = 8;

// The intercepts are the crossings of the whole picture's grain map along rows and columns spaced to its grains.
MeasuredRow grainRow(const SpecimenFile &specimen, const MeasureRequest &, std::optional<double> micrometresPerPixel)
{
    const double scale = micrometresPerPixel.value_or(1.0);
    MeasuredRow row;
    const GrainMap map = grainMap(specimen.image);
    if (map.isNull()) {
        // Too large a picture for a map: the valleys along the standard pattern, and a word on what that means.
        const QList<QLineF> lines = testPatternLines(QSizeF(specimen.image.size()));
        const InterceptResult result = automaticGrainSize(specimen.image, lines, scale);
        row.values = {double(result.intercepts), result.totalLengthMicrometres,
                      result.valid ? result.meanInterceptMicrometres : kNoValue,
                      result.valid ? result.astmGrainNumber : kNoValue,
                      result.valid ? result.gostGrainNumber : kNoValue};
        row.notes.append(u"снимок больше 16,8 Мпикс: пересечения найдены только вдоль семи секущих, без карты зерен"_s);
        if (!result.valid) {
            row.notes.append(u"секущие не пересекают ни одной границы зерна"_s);
        } else if (const QString warning = fewInterceptsWarning(result.intercepts); !warning.isEmpty()) {
            row.notes.append(warning);
        }
        return row;
    }
    NetworkIntercepts counted;
    const double interceptPixels = networkMeanIntercept(map, &counted);
    const double length = counted.lengthPixels * scale;
    const bool valid = counted.crossings > 0.0 && interceptPixels > 0.0;
    const double intercept = valid ? length / counted.crossings : kNoValue;
    row.values = {counted.crossings, length, intercept, valid ? astmGrainNumber(intercept / 1000.0) : kNoValue,
                  valid ? gostGrainNumber(intercept / 1000.0) : kNoValue};
    if (!valid) {
        row.notes.append(u"секущие не пересекают ни одной границы зерна"_s);
        return row;
    }
    for (const QString &warning : {fewInterceptsWarning(counted.crossings), smallGrainsWarning(interceptPixels)}) {
        if (!warning.isEmpty()) {
            row.notes.append(warning);
        }
    }
    return row;
}

// The levels below which the darkest and above which the lightest half per cent of the pixels lie.
std::pair<int, int> levelRange(const GreyHistogram &histogram)
{
    qint64 total = 0;
    for (const qint64 count : histogram) {
        total += count;
    }
    const qint64 tail = total / 200;
    int low = 0;
    for (qint64 below = 0; low < 255 && below + histogram[low] <= tail; ++low) {
        below += histogram[low];
    }
    int high = 255;
    for (qint64 above = 0; high > 0 && above + histogram[high] <= tail; --high) {
        above += histogram[high];
    }
    return {low, std::max(low, high)};
}

MeasuredRow phaseRow(const SpecimenFile &specimen, const MeasureRequest &request, std::optional<double>)
{
    const GreyHistogram histogram = greyHistogram(specimen.image);
    const auto [low, high] = levelRange(histogram);
    if (high - low < kLeastContrastLevels) {
        MeasuredRow row{
            {kNoValue, kNoValue},
            {u"снимок без контраста (уровни серого %1…%2): порог между фазами провести нельзя"_s.arg(low).arg(high)}};
        if (request.carbon) {
            row.values.append(kNoValue);
        }
        return row;
    }
    // Etched ferrite boundaries are as dark as pearlite but no part of it: phaseShare leaves out such lines.
    const PhaseShare share = phaseShare(specimen.image, Phase::Dark);
    MeasuredRow row{{double(share.threshold), share.fraction * 100.0}, {}};
    if (request.carbon) {
        if (share.fraction > 0.98) {
            row.notes.append(u"углерод не оценён: снимок почти целиком тёмный, это не доэвтектоидная сталь"_s);
            row.values.append(kNoValue);
        } else {
            row.values.append(carbonFromPearlite(share.fraction));
        }
    }
    return row;
}

MeasuredRow graphiteOf(const SpecimenFile &specimen, const MeasureRequest &, std::optional<double> micrometresPerPixel)
{
    return graphiteRow(specimen, micrometresPerPixel);
}

double astmOfMeanIntercept(double micrometres)
{
    return astmGrainNumber(micrometres / 1000.0);
}

double gostOfMeanIntercept(double micrometres)
{
    return gostGrainNumber(micrometres / 1000.0);
}

const QStringList &pictureSuffixes()
{
    static const QStringList suffixes{u"jpg"_s, u"jpeg"_s, u"png"_s, u"bmp"_s, u"tif"_s, u"tiff"_s};
    return suffixes;
}

// A folder's path joined to a name as the user would have typed it: "st1" and "st1/" both give "st1/a.png".
QString joined(const QString &folder, const QString &name)
{
    return folder.endsWith(u'/') ? QString(folder + name) : QString(folder + u'/' + name);
}

// The pictures of a folder in name order ("поле 2" before "поле 10"), then, when recursive, each subfolder's in turn.
// A folder reached twice through links is walked once.
void listFolder(const QString &folder, bool recursive, QSet<QString> *walked, QStringList *files)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (walked->contains(canonical)) {
        return;
    }
    walked->insert(canonical);
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    const QDir dir(folder);
    // QDir::Files leaves out FIFOs and devices, which are QDir::System.
    QStringList names = dir.entryList(QDir::Files | QDir::Readable | QDir::Hidden);
    names.erase(std::remove_if(names.begin(), names.end(),
                               [](const QString &name) {
                                   return !pictureSuffixes().contains(QFileInfo(name).suffix().toLower());
                               }),
                names.end());
    std::sort(names.begin(), names.end(), collator);
    for (const QString &name : names) {
        files->append(joined(folder, name));
    }
    if (!recursive) {
        return;
    }
    QStringList folders = dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(folders.begin(), folders.end(), collator);
    for (const QString &name : folders) {
        listFolder(joined(folder, name), recursive, walked, files);
    }
}

// The request's files with folders opened; a folder with no pictures is named on `err`.
QList<MeasureItem> filesOf(const MeasureRequest &request, QTextStream &err, int *status)
{
    QList<MeasureItem> files;
    for (const MeasureItem &item : request.items) {
        if (!QFileInfo(item.path).isDir()) {
            files.append(item);
            continue;
        }
        QSet<QString> walked;
        QStringList found;
        listFolder(item.path, request.recursive, &walked, &found);
        if (found.isEmpty()) {
            err << u"В папке «%1» нет снимков (JPEG, PNG, BMP, TIFF)%2."_s.arg(
                       item.path, request.recursive ? QString() : u"; её подпапки читает --recursive"_s)
                << '\n';
            *status = kMeasureUnreadable;
        }
        for (const QString &file : found) {
            files.append({file, item.micrometresPerPixel});
        }
    }
    return files;
}

QString scaleText(double micrometresPerPixel)
{
    return QString::number(micrometresPerPixel, 'g', 6);
}

} // namespace

const QList<MeasureMethodEntry> &measureMethods()
{
    // The grain numbers of the fields are those of their mean ℓ, with the spread of ℓ alone (ASTM E112); crossings
    // come in halves where the line passes a triple point.
    static const QList<MeasureMethodEntry> methods{
        {MeasureMethod::Grain,
         u"grain"_s,
         u"величина зерна по карте зерен всего снимка (ASTM E112, ГОСТ 5639-82); нужен масштаб"_s,
         true,
         {{u"Пересечений"_s, 1, false},
          {u"Длина секущих, мкм"_s, 1, false},
          {u"Средняя хорда ℓ, мкм"_s, 2, true},
          {u"Балл G (ASTM E112)"_s, 2, true, false, 2, astmOfMeanIntercept},
          {u"Номер зерна (ГОСТ 5639-82)"_s, 2, true, false, 2, gostOfMeanIntercept}},
         grainRow},
        {MeasureMethod::Phase,
         u"phase"_s,
         u"площадная доля тёмной фазы (ASTM E1245); с --carbon и оценка содержания углерода"_s,
         false,
         {{u"Порог (авто)"_s, 0, false},
          {u"Площадная доля тёмной фазы, %"_s, 2, true},
          {u"Оценка: углерод, %"_s, 3, true, false}},
         phaseRow,
         1},
        {MeasureMethod::Graphite, u"graphite"_s,
         u"графит чугуна до травления: степень сфероидизации, число включений на мм², доля графита, класс размера "
         "(ISO 945-1, ISO 945-4, ASTM E2567, ГОСТ 3443-87); нужен масштаб"_s,
         true, graphiteColumns(), graphiteOf},
    };
    return methods;
}

std::optional<MeasureMethod> measureMethodNamed(const QString &name, QString *error)
{
    QStringList names;
    for (const MeasureMethodEntry &entry : measureMethods()) {
        if (entry.name == name) {
            return entry.method;
        }
        names.append(entry.name);
    }
    const QString last = names.takeLast();
    const QString expected = names.isEmpty() ? last : names.join(u", "_s) + u" или "_s + last;
    *error = u"Неизвестный метод измерения «%1»: ожидается %2."_s.arg(name, expected);
    return std::nullopt;
}

std::optional<double> scaleOption(const QString &text, QString *error)
{
    QString number = text.trimmed();
    bool ok = false;
    const double value = number.replace(u',', u'.').toDouble(&ok);
    if (!ok || !std::isfinite(value) || value <= 0.0) {
        *error = u"Масштаб «%1» должен быть положительным числом микрометров на пиксель."_s.arg(text);
        return std::nullopt;
    }
    if (!isPhysicalScale(value)) {
        *error = u"Масштаб «%1» вне пределов %2…%3 мкм на пиксель: так не снимает ни один микроскоп."_s.arg(
            text, scaleText(kLeastMicrometresPerPixel).replace(u'.', u','),
            scaleText(kMostMicrometresPerPixel).replace(u'.', u','));
        return std::nullopt;
    }
    return value;
}

std::optional<TableFormat> tableFormatNamed(const QString &name, QString *error)
{
    if (name == u"tsv"_s) {
        return TableFormat::Tab;
    }
    if (name == u"csv"_s) {
        return TableFormat::Csv;
    }
    *error = u"Неизвестный формат таблицы «%1»: ожидается tsv или csv."_s.arg(name);
    return std::nullopt;
}

int runMeasureCommand(const MeasureRequest &request, QTextStream &out, QTextStream &err)
{
    const auto method = std::find_if(measureMethods().cbegin(), measureMethods().cend(),
                                     [&](const MeasureMethodEntry &entry) { return entry.method == request.method; });
    Q_ASSERT(method != measureMethods().cend());
    int status = kMeasureDone;
    const QList<MeasureItem> files = filesOf(request, err, &status);
    QList<MeasureColumn> columns = method->columns;
    if (!request.carbon) {
        columns.resize(columns.size() - method->carbonColumns);
    }
    MeasureTable table(columns);
    for (const MeasureItem &item : files) {
        const QString &file = item.path;
        try {
            SpecimenFile::checkReadable(file, file);
            const StatedScale stated = statedScaleOfFile(file);
            std::optional<double> scale = item.micrometresPerPixel;
            QString source = u"параметр --um-per-px"_s;
            QStringList notes;
            if (!scale) {
                scale = stated.micrometresPerPixel;
                source = scale ? u"из файла: "_s + stated.source : QString();
            } else if (stated.micrometresPerPixel && std::abs(*stated.micrometresPerPixel - *scale) > 0.01 * *scale) {
                notes.append(
                    u"файл указывает %1 мкм/пиксель (%2)"_s.arg(scaleText(*stated.micrometresPerPixel), stated.source));
            }
            if (!stated.problem.isEmpty()) {
                notes.append(u"масштаб файла не принят: "_s + stated.problem);
            }
            if (method->needsScale && !scale) {
                err << u"Для снимка «%1» не задан масштаб%2: укажите --um-per-px перед ним. Снимок пропущен."_s.arg(
                           file, stated.problem.isEmpty() ? QString() : QString(u" (" + stated.problem + u')'))
                    << '\n';
                status = kMeasureUnreadable;
                continue;
            }
            const SpecimenFile specimen = SpecimenFile::read(file, {}, 256, file);
            MeasuredRow row = method->measure(specimen, request, scale);
            const bool measured =
                std::any_of(row.values.cbegin(), row.values.cend(), [](double value) { return std::isfinite(value); });
            if (!measured) {
                err << u"Снимок «%1» не измерен: %2."_s.arg(file, row.notes.join(u"; "_s)) << '\n';
                status = kMeasureUnreadable;
            }
            table.addRow(file, scale, source, row.values, notes + row.notes);
        } catch (const AtlasError &error) {
            err << error.message() << '\n';
            status = kMeasureUnreadable;
        }
    }
    if (request.format == TableFormat::Csv) {
        // Excel takes a CSV without a byte-order mark for Windows-1251.
        out << QChar(0xfeff);
    }
    table.write(out, request.format);
    out.flush();
    err.flush();
    return status;
}

} // namespace tevrolan
