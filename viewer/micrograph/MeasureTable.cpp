/*
 * Collects one row per picture and writes them as tab-separated or CSV text, with statistics over
 * the pictures underneath. addRow only stores; write does all the work, passing each cell through
 * CellWriter, which knows the format's separators, quoting and decimal sign. Each line consists of
 * three leading cells, the method's columns and a note cell, and the statistics lines keep to that
 * layout so that their numbers stand under the right headings.
 */
#include "viewer/micrograph/MeasureTable.h"

#include "measure/FieldStatistics.h"
#include "measure/ResultWarnings.h"

#include <QTextStream>

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Writes cells from left to right. A separator goes before each cell but the first of a row, so
// each cell must call separate exactly once, an empty one included, and endRow must close the row.
// The stream is held by reference and must outlive the writer.
class CellWriter final
{
public:
    CellWriter(QTextStream &out, TableFormat format) : m_out(out), m_format(format) {}

    void text(const QString &text)
    {
        separate();
        if (m_format == TableFormat::Csv) {
            // RFC 4180 quoting, which LibreOffice and Excel read alike.
            if (text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r')) {
                // Quotes inside the text are doubled before the outer pair is added: a"b becomes
                // "a""b".
                m_out << u'"' << QString(text).replace(u"\""_s, u"\"\""_s) << u'"';
            } else {
                m_out << text;
            }
        } else {
            // A name that cannot break the table's columns or rows.
            m_out << QString(text).replace(u'\t', u' ').replace(u'\n', u' ').replace(u'\r', u' ');
        }
    }

    // A number with an ASCII minus and the format's decimal sign, which every spreadsheet reads as a number; no
    // number is an empty cell.
    void number(double value, int decimals, char style = 'f')
    {
        if (!std::isfinite(value)) {
            separate();
            return;
        }
        // QString::number writes the C locale's point whatever the user's locale is.
        QString written = QString::number(value, style, decimals);
        // The comma can be the decimal sign without quoting because CSV cells are separated by
        // semicolons here.
        if (m_format == TableFormat::Csv) {
            written.replace(u'.', u',');
        }
        separate();
        m_out << written;
    }

    void empty() { separate(); }

    void endRow()
    {
        m_out << '\n';
        m_first = true;
    }

private:
    void separate()
    {
        if (!m_first) {
            m_out << (m_format == TableFormat::Csv ? ';' : '\t');
        }
        m_first = false;
    }

    QTextStream &m_out;
    TableFormat m_format;
    bool m_first = true;
};

} // namespace

MeasureTable::MeasureTable(QList<MeasureColumn> columns) : m_columns(std::move(columns)) {}

void MeasureTable::addRow(const QString &file, std::optional<double> micrometresPerPixel, const QString &scaleSource,
                          const QList<double> &values, const QStringList &notes)
{
    // One value per column, in column order, with NaN for a missing one: write reads the values by
    // column index.
    Q_ASSERT(values.size() == m_columns.size());
    m_rows.append({file, micrometresPerPixel, scaleSource, values, notes});
}

void MeasureTable::write(QTextStream &out, TableFormat format) const
{
    CellWriter cells(out, format);
    cells.text(u"Файл"_s);
    cells.text(u"мкм/пиксель"_s);
    cells.text(u"Источник масштаба"_s);
    for (const MeasureColumn &column : m_columns) {
        cells.text(column.title);
    }
    cells.text(u"Примечание"_s);
    cells.endRow();
    for (const Row &row : m_rows) {
        cells.text(row.file);
        cells.number(row.micrometresPerPixel.value_or(std::nan("")), 6, 'g');
        cells.text(row.scaleSource);
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            cells.number(row.values[c], m_columns[c].decimals);
        }
        cells.text(row.notes.join(u"; "_s));
        cells.endRow();
    }
    // A single picture has nothing to summarise, so the table ends with its row.
    if (m_rows.size() < 2) {
        return;
    }
    QList<std::optional<FieldStatistics>> statistics;
    for (qsizetype c = 0; c < m_columns.size(); ++c) {
        // A column with fromMean is summarised from the values of another column: for chords of 10
        // and 30 µm the grain number is worked out from their mean of 20 µm, not averaged from the
        // two pictures' grain numbers.
        const qsizetype from = m_columns[c].fromMean ? m_columns[c].fromColumn : c;
        Q_ASSERT(from >= 0 && from < m_columns.size());
        QList<double> values;
        for (const Row &row : m_rows) {
            // Missing values are left out column by column, so columns of one table can rest on
            // different numbers of pictures.
            if (std::isfinite(row.values[from])) {
                values.append(row.values[from]);
            }
        }
        // One value has no spread, and its mean is itself.
        statistics.append(m_columns[c].summarised && values.size() >= 2
                              ? std::optional<FieldStatistics>(fieldStatistics(values))
                              : std::nullopt);
    }
    int fields = 0;
    for (const std::optional<FieldStatistics> &s : statistics) {
        // The warning goes by the column with the largest number of values; a column without
        // statistics counts as 0.
        fields = std::max(fields, s ? int(s->count) : 0);
    }
    const QString fewFields = fewFieldsWarning(fields);
    // Returns before the blank line is written, so a table without statistics ends with its last
    // picture.
    if (std::none_of(statistics.cbegin(), statistics.cend(),
                     [](const std::optional<FieldStatistics> &s) { return s.has_value(); })) {
        return;
    }
    out << '\n';
    struct Statistic
    {
        QString name;
        double (*pick)(const FieldStatistics &);
        bool needsSpread;
        bool whole;
        // The interval and what it makes rest on the number of fields.
        bool warned;
    };
    const QList<Statistic> rows{
        {u"Число полей"_s, [](const FieldStatistics &s) { return double(s.count); }, false, true, false},
        {u"Среднее"_s, [](const FieldStatistics &s) { return s.mean; }, false, false, false},
        {u"Стандартное отклонение"_s, [](const FieldStatistics &s) { return s.standardDeviation; }, true, false, false},
        {u"95 % доверительный интервал, ±"_s, [](const FieldStatistics &s) { return s.confidenceHalfWidth; }, true,
         false, true},
        {u"Относительная точность, %"_s, [](const FieldStatistics &s) { return s.relativeAccuracyPercent; }, true,
         false, true},
    };
    for (const Statistic &statistic : rows) {
        cells.text(statistic.name);
        // These two empty cells stand under the scale and its source.
        cells.empty();
        cells.empty();
        for (qsizetype c = 0; c < m_columns.size(); ++c) {
            const MeasureColumn &column = m_columns[c];
            const std::optional<FieldStatistics> &s = statistics[c];
            // Count and mean are written even where there is no spread. For a fromMean column the
            // spread rows stay empty, as the deviation held in s is that of the source column, in
            // its unit.
            if (!s || (statistic.needsSpread && (!s->hasSpread || !column.spread || column.fromMean))) {
                cells.empty();
            } else if (statistic.whole) {
                // Must come before the fromMean branch, or the number of fields would be converted
                // as if it were a mean chord.
                cells.number(statistic.pick(*s), 0);
            } else if (column.fromMean) {
                cells.number(column.fromMean(s->mean), column.decimals + 1);
            } else {
                // Statistics carry one decimal more than the values they come from.
                cells.number(statistic.pick(*s), column.decimals + 1);
            }
        }
        if (statistic.warned && !fewFields.isEmpty()) {
            cells.text(fewFields);
        } else {
            cells.empty();
        }
        cells.endRow();
    }
}

} // namespace tevrolan
