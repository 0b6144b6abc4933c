#include "tools/atlasgen/PageRenderer.h"

#include "content/AtlasError.h"

#include <QDir>
#include <QRegularExpression>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

QString folderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash < 0 ? QString() : path.left(slash);
}

QString relative(const QString &fromFile, const QString &toFile)
{
    // A fixed fake root keeps the computation independent of the real output folder.
    const QDir from(u"/atlas/"_s + folderOf(fromFile));
    return from.relativeFilePath(u"/atlas/"_s + toFile);
}

QString shortLabel(const AtlasEntry &entry)
{
    return entry.isFigure() ? u"Фиг. %1"_s.arg(entry.figure) : entry.names.trimmed();
}

QString figureCaption(const AtlasEntry &figure)
{
    QString caption = figure.names.trimmed();
    if (!figure.magnification.isEmpty() && !caption.contains(figure.magnification)) {
        caption += (caption.endsWith(u'.') ? u" "_s : u". "_s) + figure.magnification;
    }
    return caption;
}

// One pass over the template, so that text put in cannot be taken for a placeholder.
QString fillTemplate(const QString &pageTemplate, const QMap<QString, QString> &values, const QString &where)
{
    static const QRegularExpression placeholder(u"\\{\\{(\\w+)\\}\\}"_s);
    QString result;
    qsizetype done = 0;
    auto it = placeholder.globalMatch(pageTemplate);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const QString name = match.captured(1);
        if (!values.contains(name)) {
            throw AtlasError(u"page template: unknown placeholder {{%1}} (%2)"_s.arg(name, where));
        }
        result += pageTemplate.mid(done, match.capturedStart() - done) + values.value(name);
        done = match.capturedEnd();
    }
    return result + pageTemplate.mid(done);
}

} // namespace

PageRenderer::PageRenderer(const AtlasSource &source, QHash<int, double> scales, int originalScale)
    : m_source(source), m_scales(std::move(scales)), m_originalScale(originalScale)
{}

QString PageRenderer::scaleSentence(double micrometresPerPixel, int originalScale)
{
    const auto number = [](double value) { return QString::number(value, 'g', 4).replace(u'.', u','); };
    QString sentence = u"Масштаб снимка: 1 пиксель = %1 мкм"_s.arg(number(micrometresPerPixel));
    if (originalScale > 0) {
        sentence += u" (оригинал: 1 пиксель = %1 мкм)"_s.arg(number(micrometresPerPixel / originalScale));
    }
    return sentence;
}

QString PageRenderer::outputPath(const QString &files)
{
    return QString(files).replace(u'\\', u'/');
}

QString PageRenderer::picturePath(const AtlasEntry &figure)
{
    const QString folder = folderOf(outputPath(figure.files));
    return (folder.isEmpty() ? QString() : folder + u'/') + u"img/fig%1.jpg"_s.arg(figure.figure);
}

QString PageRenderer::originalPath(const AtlasEntry &figure)
{
    QString path = picturePath(figure);
    return path.insert(path.lastIndexOf(u'.'), u"-full"_s);
}

QString PageRenderer::styleSheetPath() const
{
    const QString folder = folderOf(outputPath(m_source.start().files));
    return (folder.isEmpty() ? QString() : folder + u'/') + u"atlas.css"_s;
}

QMap<QString, QByteArray> PageRenderer::render() const
{
    QMap<QString, QByteArray> files;
    files.insert(outputPath(m_source.start().files), renderEntry(m_source.start()).toUtf8());
    for (const AtlasEntry &entry : m_source.entries()) {
        files.insert(outputPath(entry.files), renderEntry(entry).toUtf8());
        if (!entry.answer.isEmpty()) {
            files.insert(answerPath(entry), renderAnswer(entry).toUtf8());
        }
    }
    for (const AtlasEntry &page : m_source.extraPages()) {
        files.insert(outputPath(page.files), renderEntry(page).toUtf8());
    }
    files.insert(styleSheetPath(), m_source.styleSheet().toUtf8());
    return files;
}

QString PageRenderer::renderEntry(const AtlasEntry &entry) const
{
    QString content;
    QString kind;
    if (&entry == &m_source.start()) {
        content = startContent();
        kind = u"start"_s;
    } else if (entry.id == 0) {
        content = extraContent(entry);
        kind = u"page"_s;
    } else if (entry.isFigure()) {
        content = figureContent(entry);
        kind = u"figure"_s;
    } else {
        content = sectionContent(entry);
        kind = u"section"_s;
    }
    const QString page = outputPath(entry.files);
    return fillTemplate(m_source.pageTemplate(),
                        {
                            {u"title"_s, entry.names.trimmed().toHtmlEscaped()},
                            {u"css"_s, relative(page, styleSheetPath()).toHtmlEscaped()},
                            {u"kind"_s, kind},
                            {u"crumbs"_s, crumbs(entry)},
                            {u"content"_s, content},
                            {u"pager"_s, pager(entry)},
                        },
                        entry.sourceFile);
}

QString PageRenderer::figureContent(const AtlasEntry &figure) const
{
    const QString caption = figureCaption(figure).toHtmlEscaped();
    const QString picture = relative(outputPath(figure.files), picturePath(figure)).toHtmlEscaped();
    QString image = u"<img src=\"%1\" width=\"560\" height=\"420\" alt=\"%2\" />"_s.arg(
        picture, figure.names.trimmed().toHtmlEscaped());
    if (m_originalScale > 0) {
        // The picture opens its original, at full resolution, in the micrograph window.
        image = u"<a href=\"%1\">%2</a>"_s.arg(relative(outputPath(figure.files), originalPath(figure)).toHtmlEscaped(),
                                               image);
    }
    QString html = u"<h1>%1</h1>\n"
                   "<figure class=\"micrograph\">\n"
                   "%2\n"
                   "<figcaption>%3</figcaption>\n"
                   "</figure>\n"_s.arg(figure.names.trimmed().toHtmlEscaped(), image, caption);
    if (m_scales.contains(figure.figure)) {
        html += u"<p class=\"scale\">%1</p>\n"_s.arg(
            scaleSentence(m_scales.value(figure.figure), m_originalScale).toHtmlEscaped());
    }
    html += expand(figure.page, figure);
    if (!figure.answer.isEmpty()) {
        // The answer is a page of its own: hidden until asked for, in every
        // engine, with no script and nothing a plain HTML reader cannot show.
        html +=
            u"\n<p class=\"answer-link\">"_s + link(figure, answerPath(figure), u"Ответ →"_s, u"answer"_s) + u"</p>"_s;
    }
    return html;
}

QString PageRenderer::answerPath(const AtlasEntry &figure)
{
    QString path = outputPath(figure.files);
    const qsizetype dot = path.lastIndexOf(u'.');
    return path.insert(dot < 0 ? path.size() : dot, u"-answer"_s);
}

QString PageRenderer::renderAnswer(const AtlasEntry &figure) const
{
    const QString title = u"Ответ к фиг. %1"_s.arg(figure.figure);
    const QString back = link(figure, figure.files, u"← К вопросу"_s, u"up"_s);
    return fillTemplate(
        m_source.pageTemplate(),
        {
            {u"title"_s, title.toHtmlEscaped()},
            {u"css"_s, relative(answerPath(figure), styleSheetPath()).toHtmlEscaped()},
            {u"kind"_s, u"answer"_s},
            {u"crumbs"_s, crumbs(figure) + u" › "_s + link(figure, figure.files, shortLabel(figure))},
            {u"content"_s, u"<h1>%1</h1>\n"_s.arg(title.toHtmlEscaped()) + expand(figure.answer, figure)},
            {u"pager"_s, back},
        },
        figure.sourceFile);
}

QString PageRenderer::sectionContent(const AtlasEntry &section) const
{
    QString html = u"<h1>%1</h1>\n"_s.arg(section.names.trimmed().toHtmlEscaped()) + expand(section.page, section);
    const QList<const AtlasEntry *> figures = m_source.figuresOf(section.id);
    if (!figures.isEmpty()) {
        html += u"\n<h2>Фигуры раздела</h2>\n<ul class=\"figure-list\">\n"_s;
        for (const AtlasEntry *figure : figures) {
            html += u"<li>"_s + link(section, figure->files, figureCaption(*figure)) + u"</li>\n"_s;
        }
        html += u"</ul>"_s;
    }
    return html;
}

QString PageRenderer::startContent() const
{
    const AtlasEntry &start = m_source.start();
    QString contents = u"<div class=\"contents\">\n"_s;
    QString group;
    for (const AtlasEntry *section : m_source.sections()) {
        if (section->group != group) {
            if (!group.isEmpty()) {
                contents += u"</ul>\n"_s;
            }
            group = section->group;
            contents += u"<h3>%1</h3>\n<ul>\n"_s.arg(group.toHtmlEscaped());
        }
        const QList<const AtlasEntry *> figures = m_source.figuresOf(section->id);
        QString note;
        if (!figures.isEmpty()) {
            note = u" <span class=\"count\">(фиг. %1–%2)</span>"_s.arg(figures.constFirst()->figure)
                       .arg(figures.constLast()->figure);
        }
        contents += u"<li>"_s + link(start, section->files, section->names.trimmed()) + note + u"</li>\n"_s;
    }
    if (!group.isEmpty()) {
        contents += u"</ul>\n"_s;
    }
    contents += u"</div>"_s;

    QString body = expand(start.page, start);
    if (!body.contains(u"{{contents}}"_s)) {
        throw AtlasError(u"%1: the start page needs a {{contents}} placeholder"_s.arg(start.sourceFile));
    }
    body.replace(u"{{contents}}"_s, contents);
    return u"<h1>%1</h1>\n"_s.arg(start.names.trimmed().toHtmlEscaped()) + body;
}

QString PageRenderer::extraContent(const AtlasEntry &page) const
{
    return u"<h1>%1</h1>\n"_s.arg(page.names.trimmed().toHtmlEscaped()) + expand(page.page, page);
}

QString PageRenderer::crumbs(const AtlasEntry &entry) const
{
    const AtlasEntry &start = m_source.start();
    if (&entry == &start) {
        return {};
    }
    QString html = link(entry, start.files, u"Начало"_s);
    if (entry.isFigure()) {
        const AtlasEntry *section = m_source.entryById(entry.section);
        html += u" › "_s + link(entry, section->files, section->names.trimmed());
    }
    return html;
}

QString PageRenderer::pager(const AtlasEntry &entry) const
{
    if (&entry == &m_source.start()) {
        return {};
    }
    if (entry.id == 0) {
        return link(entry, m_source.start().files, u"↑ К началу"_s, u"up"_s);
    }
    const QList<const AtlasEntry *> siblings = entry.isFigure() ? m_source.figures() : m_source.sections();
    const qsizetype index = siblings.indexOf(&entry);
    QStringList parts;
    if (index > 0) {
        const AtlasEntry *previous = siblings.at(index - 1);
        parts.append(link(entry, previous->files, u"← "_s + shortLabel(*previous), u"previous"_s));
    }
    if (entry.isFigure()) {
        const AtlasEntry *section = m_source.entryById(entry.section);
        parts.append(link(entry, section->files, u"↑ К разделу"_s, u"up"_s));
    } else {
        parts.append(link(entry, m_source.start().files, u"↑ К началу"_s, u"up"_s));
    }
    if (index >= 0 && index + 1 < siblings.size()) {
        const AtlasEntry *next = siblings.at(index + 1);
        parts.append(link(entry, next->files, shortLabel(*next) + u" →"_s, u"next"_s));
    }
    return parts.join(u'\n');
}

QString PageRenderer::expand(const QString &fragment, const AtlasEntry &context) const
{
    static const QRegularExpression reference(u"\\{\\{(fig|sec) (\\d+)(?:\\|([^}]*))?\\}\\}"_s);
    QString result;
    qsizetype done = 0;
    auto it = reference.globalMatch(fragment);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        const bool figure = match.captured(1) == "fig"_L1;
        const int number = match.captured(2).toInt();
        const AtlasEntry *target = figure ? m_source.figureByNumber(number) : m_source.entryById(number);
        if (target == nullptr || (!figure && target->isFigure())) {
            throw AtlasError(u"%1: %2 points nowhere"_s.arg(context.sourceFile, match.captured(0)));
        }
        QString text = match.captured(3);
        if (text.isEmpty()) {
            text = figure ? u"фиг. %1"_s.arg(number) : target->names.trimmed();
        }
        result += fragment.mid(done, match.capturedStart() - done) + link(context, target->files, text);
        done = match.capturedEnd();
    }
    return result + fragment.mid(done);
}

QString PageRenderer::link(const AtlasEntry &from, const QString &target, const QString &text,
                           const QString &cssClass) const
{
    const QString href = relative(outputPath(from.files), outputPath(target)).toHtmlEscaped();
    const QString classAttribute = cssClass.isEmpty() ? QString() : u" class=\"%1\""_s.arg(cssClass);
    return u"<a href=\"%1\"%2>%3</a>"_s.arg(href, classAttribute, text.toHtmlEscaped());
}

} // namespace tevrolan
