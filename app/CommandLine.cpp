#include "app/CommandLine.h"

#include <QList>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

struct OptionEntry
{
    QString name;
    bool takesValue;
};

const QList<OptionEntry> &options()
{
    static const QList<OptionEntry> entries{
        {u"help"_s, false},      {u"version"_s, false},   {u"engine"_s, true},
        {u"micrograph"_s, true}, {u"measure"_s, true},    {u"um-per-px"_s, true},
        {u"format"_s, true},     {u"recursive"_s, false}, {u"carbon"_s, false},
    };
    return entries;
}

// Options that only the measuring form takes.
bool measureOnly(const QString &name)
{
    return name == u"um-per-px"_s || name == u"format"_s || name == u"recursive"_s || name == u"carbon"_s;
}

int editDistance(const QString &a, const QString &b)
{
    QList<int> previous(b.size() + 1);
    QList<int> current(b.size() + 1);
    for (qsizetype j = 0; j <= b.size(); ++j) {
        previous[j] = int(j);
    }
    for (qsizetype i = 1; i <= a.size(); ++i) {
        current[0] = int(i);
        for (qsizetype j = 1; j <= b.size(); ++j) {
            const int replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
        }
        std::swap(previous, current);
    }
    return previous[b.size()];
}

struct Given
{
    QString option; // empty: a positional argument
    QString value;
};

CommandLine wrong(const QString &reason)
{
    CommandLine line;
    line.action = CommandLine::Action::Wrong;
    line.error = reason;
    return line;
}

QString unknownOption(const QString &written)
{
    QString reason = u"Неизвестный параметр «%1»."_s.arg(written);
    if (const std::optional<QString> near = CommandLine::nearestOption(written)) {
        reason += u" Может быть, %1?"_s.arg(*near);
    }
    return reason;
}

// The arguments as options with their values and positional arguments, in their order.
std::optional<QList<Given>> split(const QStringList &arguments, QString *error)
{
    QList<Given> given;
    bool optionsEnded = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (optionsEnded || argument == u"-"_s || !argument.startsWith(u'-')) {
            given.append({{}, argument});
            continue;
        }
        if (argument == u"--"_s) {
            optionsEnded = true;
            continue;
        }
        if (argument == u"-h"_s) {
            given.append({u"help"_s, {}});
            continue;
        }
        const qsizetype equals = argument.indexOf(u'=');
        const QString name = (equals < 0 ? argument : argument.left(equals)).mid(argument.startsWith(u"--"_s) ? 2 : 1);
        const auto entry = std::find_if(options().cbegin(), options().cend(),
                                        [&](const OptionEntry &option) { return option.name == name; });
        if (!argument.startsWith(u"--"_s) || entry == options().cend()) {
            *error = unknownOption(equals < 0 ? argument : argument.left(equals));
            return std::nullopt;
        }
        if (!entry->takesValue) {
            if (equals >= 0) {
                *error = u"Параметр --%1 не принимает значения."_s.arg(name);
                return std::nullopt;
            }
            given.append({name, {}});
        } else if (equals >= 0) {
            given.append({name, argument.mid(equals + 1)});
        } else if (i + 1 < arguments.size()) {
            given.append({name, arguments[++i]});
        } else {
            *error = u"Параметру --%1 нужно значение."_s.arg(name);
            return std::nullopt;
        }
    }
    return given;
}

CommandLine measureForm(const QList<Given> &given)
{
    CommandLine line;
    line.action = CommandLine::Action::Measure;
    QString reason;
    std::optional<double> scale;
    QString scaleWritten;
    bool scaleUsed = true;
    for (const Given &item : given) {
        if (item.option.isEmpty()) {
            line.measure.items.append({item.value, scale});
            scaleUsed = true;
        } else if (item.option == u"measure"_s) {
            const std::optional<MeasureMethod> method = measureMethodNamed(item.value, &reason);
            if (!method) {
                return wrong(reason);
            }
            line.measure.method = *method;
        } else if (item.option == u"um-per-px"_s) {
            scale = scaleOption(item.value, &reason);
            if (!scale) {
                return wrong(reason);
            }
            scaleWritten = item.value;
            scaleUsed = false;
        } else if (item.option == u"format"_s) {
            const std::optional<TableFormat> format = tableFormatNamed(item.value, &reason);
            if (!format) {
                return wrong(reason);
            }
            line.measure.format = *format;
        } else if (item.option == u"recursive"_s) {
            line.measure.recursive = true;
        } else if (item.option == u"carbon"_s) {
            line.measure.carbon = true;
        } else {
            return wrong(u"Параметр --%1 не действует вместе с --measure."_s.arg(item.option));
        }
    }
    if (line.measure.carbon && line.measure.method != MeasureMethod::Phase) {
        return wrong(u"Параметр --carbon действует только вместе с --measure=phase."_s);
    }
    if (line.measure.items.isEmpty()) {
        return wrong(u"Не указан ни один файл снимка."_s);
    }
    if (!scaleUsed) {
        return wrong(u"Масштаб --um-per-px=%1 стоит после последнего файла и ни к одному не относится: он действует "
                     "на файлы, названные после него."_s.arg(scaleWritten));
    }
    return line;
}

// A method's line of the usage, wrapped at the width of the other lines, its continuation under its description.
QString methodLine(const QString &name, const QString &description)
{
    constexpr qsizetype kWidth = 110;
    const QString lead = u"      %1 — "_s.arg(name);
    const QString indent(lead.size(), u' ');
    QString text;
    QString line = lead;
    for (const QString &word : description.split(u' ', Qt::SkipEmptyParts)) {
        if (line.size() > indent.size() && line.size() + 1 + word.size() > kWidth) {
            text += line + u'\n';
            line = indent;
        }
        if (line.size() > indent.size()) {
            line += u' ';
        }
        line += word;
    }
    return text + line + u";\n"_s;
}

} // namespace

CommandLine CommandLine::parse(const QStringList &arguments)
{
    QString reason;
    const std::optional<QList<Given>> given = split(arguments, &reason);
    if (!given) {
        return wrong(reason);
    }
    const auto has = [&](const QString &name) {
        return std::any_of(given->cbegin(), given->cend(), [&](const Given &item) { return item.option == name; });
    };
    if (has(u"help"_s)) {
        CommandLine line;
        line.action = Action::Help;
        return line;
    }
    if (has(u"version"_s)) {
        CommandLine line;
        line.action = Action::Version;
        return line;
    }
    if (has(u"measure"_s)) {
        return measureForm(*given);
    }
    CommandLine line;
    QStringList positional;
    for (const Given &item : *given) {
        if (item.option.isEmpty()) {
            positional.append(item.value);
        } else if (measureOnly(item.option)) {
            return wrong(u"Параметр --%1 действует только вместе с --measure."_s.arg(item.option));
        } else if (item.option == u"engine"_s) {
            const std::optional<EngineChoice> choice = engineChoiceNamed(item.value);
            if (!choice) {
                return wrong(u"Неизвестный движок «%1»: ожидается light или web."_s.arg(item.value));
            }
            line.engines = *choice;
        } else if (item.option == u"micrograph"_s) {
            line.action = Action::Micrograph;
            line.micrograph = item.value;
        }
    }
    if (positional.size() > 1) {
        return wrong(u"Папка атласа указана больше одного раза: «%1»."_s.arg(positional.join(u"», «"_s)));
    }
    line.atlasFolder = positional.value(0);
    return line;
}

QString CommandLine::usage()
{
    QStringList methods;
    QString methodLines;
    for (const MeasureMethodEntry &method : measureMethods()) {
        methods.append(method.name);
        methodLines += methodLine(method.name, method.description);
    }
    return u"Использование: tevrolan --measure=%1 [--format=tsv|csv] [--recursive] [--carbon] [--um-per-px=ЧИСЛО] "
           "ФАЙЛ|ПАПКА...\n"
           "       tevrolan [--engine=light|web] [ПАПКА_АТЛАСА]\n"
           "       tevrolan --micrograph=ФАЙЛ [ПАПКА_АТЛАСА]\n"
           "       tevrolan --help | --version\n"
           "\n"
           "Тевролан: атлас микроструктур металлов и сплавов.\n"
           "\n"
           "  --engine=light|web   показывать все страницы одним движком: light (лёгкий) или web (браузерный);\n"
           "                       по умолчанию страницы со скриптами, фреймами и объектами открывает браузерный.\n"
           "  --micrograph=ФАЙЛ    открыть только окно микрофотографии над своим снимком (JPEG, PNG, BMP, TIFF).\n"
           "  --measure=МЕТОД      измерить снимки без окна и вывести таблицу:\n"
           "%2"
           "  --um-per-px=ЧИСЛО    масштаб, мкм на пиксель (от 0,0001 до 1000; точка или запятая), для файлов и\n"
           "                       папок, названных после него; может стоять несколько раз. Без него берётся\n"
           "                       масштаб, записанный в файле TIFF (ImageJ, OME-TIFF, Zeiss SEM, FEI, разрешение);\n"
           "                       заданный параметром важнее записанного.\n"
           "  --format=tsv|csv     tsv (по умолчанию): табуляции и десятичная точка; csv: точки с запятой и\n"
           "                       десятичная запятая, для таблиц с русскими настройками.\n"
           "  --recursive          читать и подпапки названных папок.\n"
           "  --carbon             для phase: снимки — отожжённая или нормализованная доэвтектоидная углеродистая\n"
           "                       сталь; в таблицу добавляется оценка углерода по доле перлита (не выше 0,8 %).\n"
           "  -h, --help           показать эту справку и выйти.\n"
           "  --version            показать версию и выйти.\n"
           "\n"
           "Папка среди файлов измеряется целиком: её снимки по порядку имён. Таблица: строка на файл (с масштабом и\n"
           "его источником), затем, если файлов больше одного, пустая строка и строки статистики.\n"
           "\n"
           "Коды завершения: 0 — всё измерено; 1 — какой-то файл не измерен (не найден, не читается, без масштаба,\n"
           "без контраста; назван в потоке ошибок, остальные измерены) или окно не открылось; 2 — ошибка в\n"
           "параметрах (причина и эта справка в потоке ошибок, ничего не измерено).\n"_s.arg(methods.join(u'|'),
                                                                                             methodLines);
}

std::optional<QString> CommandLine::nearestOption(const QString &given)
{
    const QString name = QString(given).remove(0, given.startsWith(u"--"_s) ? 2 : (given.startsWith(u'-') ? 1 : 0));
    std::optional<QString> nearest;
    int best = 3;
    for (const OptionEntry &option : options()) {
        const int distance = editDistance(name, option.name);
        // A prefix is near too: "--recurse" for "--recursive".
        const bool prefix = name.size() >= 3 && option.name.startsWith(name);
        if (distance < best || (prefix && !nearest)) {
            best = prefix ? std::min(best, distance) : distance;
            nearest = u"--"_s + option.name;
        }
    }
    return nearest;
}

} // namespace tevrolan
