/*
 * Turns a picture's measurements into indented JSON and back, and carries that JSON to and from
 * disk. toJson and fromJson mirror each other through pairs of small helpers, one writing a shape
 * and the other checking and reading it, so a field added on one side needs its counterpart on the
 * other. Reading narrows step by step: size, syntax, kind, version, then the values, and a refused
 * value throws AtlasError, so no half-read result reaches the caller. Two tables, of field names
 * and of correction names, serve both directions, and their order ties the file's names to the
 * members and enum values.
 */
#include "viewer/micrograph/MeasurementFile.h"

#include "content/AtlasError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Stands at the root of a saved file and is compared exactly on reading, so a change here makes
// files already saved unreadable.
const QString kKind = u"tevrolan-measurements"_s;
// A file larger than this is not one of ours: a measurement of many thousands of marks stays well under it.
constexpr qint64 kLargestFile = 64 * 1024 * 1024;

QJsonArray pointJson(QPointF point)
{
    return {point.x(), point.y()};
}

QJsonArray lineJson(const QLineF &line)
{
    return {line.x1(), line.y1(), line.x2(), line.y2()};
}

// A polyline as its points' coordinates in one flat list, x1, y1, x2, y2, …: a straight stroke reads as a line.
QJsonArray polylineJson(const QPolygonF &polyline)
{
    QJsonArray array;
    for (const QPointF &point : polyline) {
        array.append(point.x());
        array.append(point.y());
    }
    return array;
}

QJsonArray pointsJson(const QList<QPointF> &points)
{
    QJsonArray array;
    for (const QPointF &point : points) {
        array.append(pointJson(point));
    }
    return array;
}

QJsonArray linesJson(const QList<QLineF> &lines)
{
    QJsonArray array;
    for (const QLineF &line : lines) {
        array.append(lineJson(line));
    }
    return array;
}

// An empty value becomes an explicit null, so a written field carries the names of all its values;
// optionalNumber reads a null and a missing name alike.
QJsonValue numberJson(std::optional<double> value)
{
    return value ? QJsonValue(*value) : QJsonValue(QJsonValue::Null);
}

// Declared noreturn so that callers can use the checked value right after the call without a
// return of their own.
[[noreturn]] void refuse(const QString &what)
{
    throw AtlasError(u"Файл измерений поврежден: %1"_s.arg(what));
}

// Reading checks every value's kind and that it is finite: the file is outside input.
double number(const QJsonValue &value, const QString &what)
{
    if (!value.isDouble() || !std::isfinite(value.toDouble())) {
        refuse(u"«%1» не число"_s.arg(what));
    }
    return value.toDouble();
}

// Missing and null both mean not measured. Anything else must be a finite number: a string here
// refuses the file rather than passing for an empty value.
std::optional<double> optionalNumber(const QJsonValue &value, const QString &what)
{
    if (value.isNull() || value.isUndefined()) {
        return std::nullopt;
    }
    return number(value, what);
}

// A missing or null list reads as empty whatever `size` asks, which is why a list the writer
// leaves out needs no special case. A negative `size` accepts any length. Callers that need a
// fixed length still refuse a null: at(0) of the empty array is undefined, and number() turns that
// away.
QJsonArray array(const QJsonValue &value, const QString &what, qsizetype size = -1)
{
    if (value.isUndefined() || value.isNull()) {
        return {};
    }
    if (!value.isArray() || (size >= 0 && value.toArray().size() != size)) {
        refuse(u"«%1» не список нужной длины"_s.arg(what));
    }
    return value.toArray();
}

QPointF pointFrom(const QJsonValue &value, const QString &what)
{
    const QJsonArray xy = array(value, what, 2);
    return {number(xy.at(0), what), number(xy.at(1), what)};
}

QLineF lineFrom(const QJsonValue &value, const QString &what)
{
    const QJsonArray xy = array(value, what, 4);
    return {number(xy.at(0), what), number(xy.at(1), what), number(xy.at(2), what), number(xy.at(3), what)};
}

QList<QPointF> pointsFrom(const QJsonValue &value, const QString &what)
{
    QList<QPointF> points;
    for (const QJsonValue &item : array(value, what)) {
        points.append(pointFrom(item, what));
    }
    return points;
}

// Takes the flat list back in pairs: [0, 0, 5, 5, 9, 2] gives three points. An odd count would
// leave an x without its y, and an empty or missing list would be a stroke without a point, so
// both are refused; a single point passes.
QPolygonF polylineFrom(const QJsonValue &value, const QString &what)
{
    const QJsonArray xy = array(value, what);
    if (xy.size() < 2 || xy.size() % 2 != 0) {
        refuse(u"«%1» не список нужной длины"_s.arg(what));
    }
    QPolygonF polyline;
    polyline.reserve(xy.size() / 2);
    for (qsizetype k = 0; k < xy.size(); k += 2) {
        polyline.append(QPointF(number(xy.at(k), what), number(xy.at(k + 1), what)));
    }
    return polyline;
}

QList<QLineF> linesFrom(const QJsonValue &value, const QString &what)
{
    QList<QLineF> lines;
    for (const QJsonValue &item : array(value, what)) {
        lines.append(lineFrom(item, what));
    }
    return lines;
}

// The field's values by the names the file gives them: the methods in the order of fieldMethods(), then the mean ℓ
// and N_A the grain numbers come from, which the statistics over fields average.
std::optional<double> FieldRecord::*const kFieldValues[] = {
    &FieldRecord::interceptGrainNumber, &FieldRecord::planimetricGrainNumber, &FieldRecord::areaFraction,
    &FieldRecord::pointFraction,        &FieldRecord::interceptMicrometres,   &FieldRecord::grainsPerSquareMillimetre};
// Parallel to kFieldValues, index by index: both directions walk the two with one counter, so an
// entry added there needs its name at the same place here. A renamed entry would not raise an
// error on older files; their value would simply read as not measured.
const char *const kFieldNames[] = {"interceptGrainNumber", "planimetricGrainNumber", "areaFraction",
                                   "pointFraction",        "interceptMicrometres",   "grainsPerSquareMillimetre"};

// The grain map's corrections by the names the file gives them, in the order of GrainMapCorrection::Kind.
const QString kCorrectionNames[] = {QStringLiteral("drawBoundary"), QStringLiteral("eraseBoundary"),
                                    QStringLiteral("leaveOut"), QStringLiteral("putBack")};

// The lowest version that holds what is written, so that a reader of an older one still opens every file it can:
// version 2 adds strokes of other than two points.
int versionFor(const MeasurementState &s)
{
    // Strokes of 2, 2 and 5 points give version 2, strokes of two points give 1, and so does a
    // state without corrections, since any_of over an empty list is false.
    const bool freehand = std::any_of(s.grainMapCorrections.cbegin(), s.grainMapCorrections.cend(),
                                      [](const GrainMapCorrection &c) { return c.stroke.size() != 2; });
    return freehand ? 2 : 1;
}

} // namespace

// Optional parts are written in two ways: the scale, the calibration line, the region and the
// threshold as null when unset, the later additions to the marks not at all. fromJson has to
// accept both.
QByteArray MeasurementFile::toJson() const
{
    const MeasurementState &s = state;
    QJsonObject calibration;
    if (s.calibration) {
        calibration = {{u"micrometresPerPixel"_s, *s.calibration}, {u"source"_s, s.calibrationSource}};
    }
    QJsonObject marks{{u"lengths"_s, linesJson(s.lengths)},
                      {u"testLines"_s, linesJson(s.testLines)},
                      {u"intercepts"_s, pointsJson(s.intercepts)},
                      {u"grainsInside"_s, pointsJson(s.grainsInside)},
                      {u"grainsCut"_s, pointsJson(s.grainsCut)}};
    marks.insert(u"calibrationLine"_s, s.calibrationLine ? QJsonValue(lineJson(*s.calibrationLine)) : QJsonValue());
    // Written only when there are any: a file without them reads as before.
    if (!s.triplePoints.isEmpty()) {
        marks.insert(u"triplePoints"_s, pointsJson(s.triplePoints));
    }
    if (s.interceptsFromMap) {
        marks.insert(u"interceptsFromMap"_s, true);
    }
    if (!s.grainMapCorrections.isEmpty()) {
        QJsonArray corrections;
        for (const GrainMapCorrection &c : s.grainMapCorrections) {
            // The kind goes in by name, so the enum's number never reaches the file; the lookup
            // holds only while kCorrectionNames keeps the enum's order.
            corrections.append(
                QJsonObject{{u"kind"_s, kCorrectionNames[int(c.kind)]}, {u"stroke"_s, polylineJson(c.stroke)}});
        }
        marks.insert(u"grainMapCorrections"_s, corrections);
    }
    if (s.region) {
        const QRectF &b = s.region->bounds;
        marks.insert(u"region"_s,
                     QJsonObject{{u"shape"_s,
                                  s.region->shape == CountingRegion::Shape::Rectangle ? u"rectangle"_s : u"circle"_s},
                                 {u"bounds"_s, QJsonArray{b.x(), b.y(), b.width(), b.height()}}});
    } else {
        marks.insert(u"region"_s, QJsonValue());
    }
    QJsonArray points;
    for (const GridPoint &point : s.gridPoints) {
        // A triple of x, y and a true or false, which fromJson takes back by position.
        points.append(QJsonArray{point.position.x(), point.position.y(), point.hit});
    }
    marks.insert(u"gridPoints"_s, points);
    QJsonArray fields;
    for (const FieldRecord &field : s.fields) {
        QJsonObject object;
        // Unset values are inserted too, as null, through numberJson.
        for (std::size_t i = 0; i < std::size(kFieldValues); ++i) {
            object.insert(QString::fromLatin1(kFieldNames[i]), numberJson(field.*kFieldValues[i]));
        }
        fields.append(object);
    }
    // QJsonObject keeps its keys sorted, so the order of the entries here does not decide their
    // order in the file.
    const QJsonObject root{
        {u"kind"_s, kKind},
        {u"version"_s, versionFor(s)},
        {u"picture"_s, QJsonObject{{u"path"_s, picturePath},
                                   {u"sha256"_s, QString::fromLatin1(pictureSha256.toHex())},
                                   {u"caption"_s, caption}}},
        {u"calibration"_s, s.calibration ? QJsonValue(calibration) : QJsonValue()},
        {u"marks"_s, marks},
        {u"phase"_s, QJsonObject{{u"threshold"_s, s.threshold ? QJsonValue(*s.threshold) : QJsonValue()},
                                 {u"side"_s, s.phase == Phase::Light ? u"light"_s : u"dark"_s},
                                 {u"tintShown"_s, s.tintShown},
                                 {u"carbonSteel"_s, s.carbonSteel}}},
        {u"fields"_s, fields},
        {u"castIron"_s, QJsonObject{{u"rated"_s, s.castIron.rated},
                                    {u"matrix"_s, s.castIron.matrix},
                                    {u"cuts"_s, linesJson(s.castIron.cuts)},
                                    {u"leftOut"_s, pointsJson(s.castIron.leftOut)}}},
    };
    return QJsonDocument(root).toJson(QJsonDocument::Indented);
}

// Parts that are absent fall back to the defaults of MeasurementState, while parts that are
// present with wrong numbers refuse the file. Only the kind, the version and the picture's path
// must be there.
MeasurementFile MeasurementFile::fromJson(const QByteArray &bytes)
{
    QJsonParseError error{};
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &error);
    // Valid JSON with a list at its root is turned away here too, as the steps below need an
    // object.
    if (error.error != QJsonParseError::NoError || !document.isObject()) {
        throw AtlasError(u"Это не файл измерений Тевролана: %1"_s.arg(error.errorString()));
    }
    const QJsonObject root = document.object();
    // Asked before the version, so that some other program's JSON is called foreign rather than
    // judged by a version number that means nothing here.
    if (root.value(u"kind"_s).toString() != kKind) {
        throw AtlasError(u"Это не файл измерений Тевролана"_s);
    }
    // A version that is missing or not a whole number becomes 0 and falls below the lower bound;
    // with kVersion at 2, just 1 and 2 pass. Refusing a higher number outright keeps contents this
    // reader does not know from being dropped in silence.
    const int version = root.value(u"version"_s).toInt(0);
    if (version < 1 || version > kVersion) {
        throw AtlasError(u"Файл измерений записан более новой версией программы (формат %1)"_s.arg(version));
    }
    MeasurementFile file;
    // A missing picture gives an empty object, whose empty path is refused just below.
    const QJsonObject picture = root.value(u"picture"_s).toObject();
    file.picturePath = picture.value(u"path"_s).toString();
    if (file.picturePath.isEmpty()) {
        refuse(u"не указан снимок"_s);
    }
    // The checksum is only carried along here, not compared with the picture; a file without one
    // leaves it empty.
    file.pictureSha256 = QByteArray::fromHex(picture.value(u"sha256"_s).toString().toLatin1());
    file.caption = picture.value(u"caption"_s).toString();
    MeasurementState &s = file.state;
    // The null written for an uncalibrated picture is not an object, so the scale stays unset.
    if (const QJsonValue calibration = root.value(u"calibration"_s); calibration.isObject()) {
        const double scale = number(calibration[u"micrometresPerPixel"_s], u"micrometresPerPixel"_s);
        // Lengths and areas are multiplied by the scale, so zero or a negative number would make
        // every size in micrometres meaningless.
        if (!(scale > 0.0)) {
            refuse(u"масштаб не больше нуля"_s);
        }
        s.calibration = scale;
        s.calibrationSource = calibration[u"source"_s].toString();
    }
    const QJsonObject marks = root.value(u"marks"_s).toObject();
    s.lengths = linesFrom(marks[u"lengths"_s], u"lengths"_s);
    s.testLines = linesFrom(marks[u"testLines"_s], u"testLines"_s);
    s.intercepts = pointsFrom(marks[u"intercepts"_s], u"intercepts"_s);
    s.grainsInside = pointsFrom(marks[u"grainsInside"_s], u"grainsInside"_s);
    s.grainsCut = pointsFrom(marks[u"grainsCut"_s], u"grainsCut"_s);
    s.triplePoints = pointsFrom(marks[u"triplePoints"_s], u"triplePoints"_s);
    s.interceptsFromMap = marks[u"interceptsFromMap"_s].toBool();
    for (const QJsonValue &item : array(marks[u"grainMapCorrections"_s], u"grainMapCorrections"_s)) {
        const QString kind = item.toObject().value(u"kind"_s).toString();
        // The position in the table is the enum value: "leaveOut" stands at index 2 and becomes
        // Kind(2). An unknown name refuses the file instead of being skipped, because the
        // corrections are made on the map one after another and a gap would lead to a different
        // map.
        const auto named = std::find(std::cbegin(kCorrectionNames), std::cend(kCorrectionNames), kind);
        if (named == std::cend(kCorrectionNames)) {
            refuse(u"неизвестное исправление карты зерен «%1»"_s.arg(kind));
        }
        s.grainMapCorrections.append({GrainMapCorrection::Kind(named - std::cbegin(kCorrectionNames)),
                                      polylineFrom(item.toObject().value(u"stroke"_s), u"grainMapCorrections"_s)});
    }
    if (const QJsonValue line = marks[u"calibrationLine"_s]; !line.isNull() && !line.isUndefined()) {
        s.calibrationLine = lineFrom(line, u"calibrationLine"_s);
    }
    if (const QJsonValue region = marks[u"region"_s]; region.isObject()) {
        // Missing bounds come back as an empty list and are refused by number() below. A shape
        // other than "rectangle" reads as a circle.
        const QJsonArray b = array(region[u"bounds"_s], u"region"_s, 4);
        s.region = CountingRegion{region[u"shape"_s].toString() == u"rectangle"_s ? CountingRegion::Shape::Rectangle
                                                                                  : CountingRegion::Shape::Circle,
                                  QRectF(number(b.at(0), u"region"_s), number(b.at(1), u"region"_s),
                                         number(b.at(2), u"region"_s), number(b.at(3), u"region"_s))};
    }
    for (const QJsonValue &item : array(marks[u"gridPoints"_s], u"gridPoints"_s)) {
        const QJsonArray point = array(item, u"gridPoints"_s, 3);
        s.gridPoints.append({QPointF(number(point.at(0), u"gridPoints"_s), number(point.at(1), u"gridPoints"_s)),
                             point.at(2).toBool()});
    }
    const QJsonObject phase = root.value(u"phase"_s).toObject();
    // Left unset when absent, in which case Measurements finds a threshold from the picture when
    // one is first needed. A fraction is cut off: 127.9 becomes 127.
    if (const std::optional<double> threshold = optionalNumber(phase[u"threshold"_s], u"threshold"_s)) {
        if (*threshold < 0.0 || *threshold > 255.0) {
            refuse(u"порог яркости вне 0…255"_s);
        }
        s.threshold = int(*threshold);
    }
    // Any side but "light", a missing one included, reads as dark.
    s.phase = phase[u"side"_s].toString() == u"light"_s ? Phase::Light : Phase::Dark;
    s.tintShown = phase[u"tintShown"_s].toBool();
    s.carbonSteel = phase[u"carbonSteel"_s].toBool();
    for (const QJsonValue &item : array(root.value(u"fields"_s), u"fields"_s)) {
        FieldRecord field;
        // A name the file lacks leaves that value unset, so fields saved with fewer values still
        // load.
        for (std::size_t i = 0; i < std::size(kFieldValues); ++i) {
            const QString name = QString::fromLatin1(kFieldNames[i]);
            field.*kFieldValues[i] = optionalNumber(item.toObject().value(name), name);
        }
        s.fields.append(field);
    }
    // Absent from a file of a picture never rated as a cast iron.
    if (const QJsonValue castIron = root.value(u"castIron"_s); !castIron.isUndefined() && !castIron.isNull()) {
        if (!castIron.isObject()) {
            refuse(u"«castIron» не объект"_s);
        }
        const QJsonObject object = castIron.toObject();
        // toBool() would quietly turn a string or a number into false, so the kind is checked
        // first. A missing flag is allowed and reads as false.
        for (const QString &flag : {u"rated"_s, u"matrix"_s}) {
            if (const QJsonValue value = object.value(flag); !value.isUndefined() && !value.isBool()) {
                refuse(u"«%1» не true или false"_s.arg(flag));
            }
        }
        s.castIron.rated = object.value(u"rated"_s).toBool();
        s.castIron.matrix = object.value(u"matrix"_s).toBool();
        s.castIron.cuts = linesFrom(object.value(u"cuts"_s), u"cuts"_s);
        s.castIron.leftOut = pointsFrom(object.value(u"leftOut"_s), u"leftOut"_s);
    }
    return file;
}

void MeasurementFile::save(const QString &file) const
{
    // QSaveFile writes to a temporary file and replaces the target only in commit(), so a failure
    // at any of the three steps leaves an earlier file as it was. The chain stops at the first
    // failure, and errorString() then tells of that one.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) || out.write(toJson()) < 0 || !out.commit()) {
        throw AtlasError(u"Не удалось записать файл «%1»: %2"_s.arg(QFileInfo(file).fileName(), out.errorString()));
    }
}

MeasurementFile MeasurementFile::load(const QString &file)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        throw AtlasError(u"Не удалось открыть файл «%1»: %2"_s.arg(QFileInfo(file).fileName(), in.errorString()));
    }
    // Asked before readAll(), so that a huge file is not pulled into memory first. A file of
    // exactly 64 MiB still passes.
    if (in.size() > kLargestFile) {
        throw AtlasError(u"Файл «%1» слишком велик для файла измерений"_s.arg(QFileInfo(file).fileName()));
    }
    return fromJson(in.readAll());
}

// The path returned need not exist: when the picture is found in neither place, the saved path
// comes back, and the caller has to cope with it. The match beside the file is by name alone; the
// checksum is not compared here.
QString MeasurementFile::pictureBeside(const QString &file) const
{
    if (QFileInfo::exists(picturePath)) {
        return picturePath;
    }
    // Carried to another computer with its picture beside it.
    const QString beside = QFileInfo(file).absoluteDir().filePath(QFileInfo(picturePath).fileName());
    return QFileInfo::exists(beside) ? beside : picturePath;
}

// Gives the 32 raw bytes, not hex, the same form as pictureSha256; toJson makes the hex. The file
// is fed to the hash as a device, so it need not be read into one buffer.
QByteArray MeasurementFile::checksum(const QString &file)
{
    QFile in(file);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!in.open(QIODevice::ReadOnly) || !hash.addData(&in)) {
        return {};
    }
    return hash.result();
}

// Goes by the name alone, whatever the file holds. suffix() is what follows the last dot, so
// "plate.2.TVIZM" counts as one.
bool MeasurementFile::isMeasurementFile(const QString &file)
{
    return QFileInfo(file).suffix().compare(kSuffix, Qt::CaseInsensitive) == 0;
}

} // namespace tevrolan
