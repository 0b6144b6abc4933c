/*
 * Reads the plain-text figures table into FigureSpec records and looks them up by number. load()
 * only fetches the text and hands it to parse(), which goes line by line, drops comments and blank
 * lines, and checks each field before the figure is stored. The first bad line throws and no table
 * is returned, so a caller gets either the whole table or an error. Recipe names in the second
 * column are checked against RecipeBook here, before any drawing starts.
 */
#include "tools/micrograph/FigureTable.h"

#include "content/AtlasError.h"
#include "tools/micrograph/RecipeBook.h"

#include <QFile>
#include <QRegularExpression>
#include <QSet>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

AtlasError lineError(int line, const QString &what)
{
    return AtlasError(u"Таблица фигур, строка %1: %2"_s.arg(line).arg(what));
}

} // namespace

FigureTable FigureTable::parse(const QString &text)
{
    FigureTable table;
    QSet<int> seen;
    const QStringList lines = text.split(u'\n');
    static const QRegularExpression blanks(u"\\s+"_s);
    for (int i = 0; i < lines.size(); ++i) {
        const int lineNumber = i + 1;
        QString line = lines.at(i);
        const qsizetype hash = line.indexOf(u'#');
        // The cut comes before the split, so a `#` ends the line even in the middle of a value,
        // and a line holding only a comment counts as blank.
        if (hash >= 0) {
            line.truncate(hash);
        }
        const QStringList fields = line.split(blanks, Qt::SkipEmptyParts);
        if (fields.isEmpty()) {
            continue;
        }
        if (fields.size() < 4) {
            throw lineError(lineNumber, u"нужны номер, рецепт, увеличение и зерно случайности"_s);
        }
        FigureSpec figure;
        bool ok = false;
        figure.number = fields.at(0).toInt(&ok);
        if (!ok || figure.number <= 0) {
            throw lineError(lineNumber, u"номер фигуры «%1» не число"_s.arg(fields.at(0)));
        }
        if (seen.contains(figure.number)) {
            throw lineError(lineNumber, u"фигура %1 описана дважды"_s.arg(figure.number));
        }
        // Empty names are skipped: `steel,,pores` gives two layers, while a lone comma gives none
        // and is caught by the check after the loop.
        figure.recipes = fields.at(1).split(u',', Qt::SkipEmptyParts);
        for (const QString &recipe : std::as_const(figure.recipes)) {
            if (!RecipeBook::contains(recipe)) {
                throw lineError(lineNumber, u"неизвестный рецепт «%1»"_s.arg(recipe));
            }
        }
        if (figure.recipes.isEmpty()) {
            throw lineError(lineNumber, u"не указан рецепт"_s);
        }
        figure.magnification = fields.at(2).toDouble(&ok);
        if (!ok || figure.magnification <= 0.0) {
            throw lineError(lineNumber, u"увеличение «%1» должно быть положительным числом"_s.arg(fields.at(2)));
        }
        figure.seed = fields.at(3).toUInt(&ok);
        if (!ok) {
            throw lineError(lineNumber, u"зерно случайности «%1» не число"_s.arg(fields.at(3)));
        }
        for (qsizetype f = 4; f < fields.size(); ++f) {
            const qsizetype eq = fields.at(f).indexOf(u'=');
            // Position 0 means an empty key and -1 no sign at all. Only the first `=` splits, so
            // `a=b=c` sets `a` to `b=c`; a repeated key keeps its last value.
            if (eq <= 0) {
                throw lineError(lineNumber, u"параметр «%1» не вида ключ=значение"_s.arg(fields.at(f)));
            }
            figure.params.set(fields.at(f).left(eq), fields.at(f).mid(eq + 1));
        }
        seen.insert(figure.number);
        table.m_figures.append(figure);
    }
    return table;
}

FigureTable FigureTable::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        throw AtlasError(u"Не открыть таблицу фигур %1: %2"_s.arg(path, file.errorString()));
    }
    return parse(QString::fromUtf8(file.readAll()));
}

const FigureSpec &FigureTable::figure(int number) const
{
    // The returned reference points into this table's list, so it must not outlive the table.
    for (const FigureSpec &figure : m_figures) {
        if (figure.number == number) {
            return figure;
        }
    }
    throw AtlasError(u"В таблице нет фигуры %1"_s.arg(number));
}

} // namespace tevrolan
