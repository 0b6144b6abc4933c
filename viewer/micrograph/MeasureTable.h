#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

class QTextStream;

namespace tevrolan {

// How the command line writes its table: tab-separated with a decimal point (scripts, spreadsheets with English
// settings), or semicolons with a decimal comma (spreadsheets with Russian settings, which read "22.50" as text).
enum class TableFormat
{
    Tab,
    Csv
};

// One measured quantity of a method: its heading, its decimals, and whether the statistics rows stand under it (a
// grain number does; a threshold the method chose, or a count that only shows the work, does not).
struct MeasureColumn
{
    QString title;
    int decimals = 2;
    bool summarised = true;
    // The spread rows stand under it too: under the measured quantity itself (ℓ, a share), as ASTM E112 and E562
    // take their statistics, but not under an estimate made from it, whose mean alone is given.
    bool spread = true;
    // A number made from another column's mean rather than averaged itself (ASTM E112: G of the fields is the grain
    // number of their mean ℓ): that column's index and how the number follows from its mean; none: its own mean.
    int fromColumn = -1;
    double (*fromMean)(double) = nullptr;
};

// The command line's table, spreadsheet-shaped:
//   Файл | мкм/пиксель | Источник масштаба | the method's columns … | Примечание
// one data row per file, nothing else under the header; then, where a column holds two values or more, a blank line and
// the statistics rows (Число полей, Среднее, Стандартное отклонение, 95 % доверительный интервал, Относительная
// точность), whose first cell names the statistic and whose cells stand only under the summarised columns. A value not
// measured (no number: NaN) is an empty cell, and the note says why; the note of the interval's rows says when too
// few fields stand behind it. A method adds its columns and fills its rows; the
// file, the scale and the statistics are the table's.
class MeasureTable final
{
public:
    explicit MeasureTable(QList<MeasureColumn> columns);

    const QList<MeasureColumn> &columns() const { return m_columns; }
    // `values` holds one number per column, NaN where there is none.
    void addRow(const QString &file, std::optional<double> micrometresPerPixel, const QString &scaleSource,
                const QList<double> &values, const QStringList &notes = {});
    qsizetype rowCount() const { return m_rows.size(); }

    void write(QTextStream &out, TableFormat format) const;

private:
    struct Row
    {
        QString file;
        std::optional<double> micrometresPerPixel;
        QString scaleSource;
        QList<double> values;
        QStringList notes;
    };
    QList<MeasureColumn> m_columns;
    QList<Row> m_rows;
};

} // namespace tevrolan
