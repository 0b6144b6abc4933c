#pragma once

#include "tools/atlasgen/AtlasSource.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QString>

namespace tevrolan {

// Builds the HTML pages and the stylesheet of an atlas. Every link is relative,
// so the atlas folder can be moved or copied as a whole.
class PageRenderer final
{
public:
    // `scales`: micrometres of the specimen per picture pixel, by figure number,
    // for the figures whose picture has one scale throughout; each such page
    // states it, so that a reader (and the micrograph window) can measure.
    // `originalScale`: the figures' pictures have full-resolution originals
    // beside them (img/figNN-full.jpg) with that many times the pixels to a
    // micrometre; the page picture links to its original and the page states
    // both scales. 0: no originals.
    explicit PageRenderer(const AtlasSource &source, QHash<int, double> scales = {}, int originalScale = 0);

    // "Масштаб снимка: 1 пиксель = 0,5 мкм"; with an original,
    // "Масштаб снимка: 1 пиксель = 0,5 мкм (оригинал: 1 пиксель = 0,125 мкм)".
    static QString scaleSentence(double micrometresPerPixel, int originalScale = 0);

    // Output files by path relative to the atlas folder (forward slashes).
    QMap<QString, QByteArray> render() const;

    // Where the picture of a figure lies, relative to the atlas folder.
    static QString picturePath(const AtlasEntry &figure);
    // Where the picture's full-resolution original lies, relative to the atlas folder.
    static QString originalPath(const AtlasEntry &figure);
    // The atlas-relative path of a stored document path.
    static QString outputPath(const QString &files);
    // The page that holds a question figure's answer, beside the figure's own.
    static QString answerPath(const AtlasEntry &figure);

private:
    QString renderEntry(const AtlasEntry &entry) const;
    QString figureContent(const AtlasEntry &figure) const;
    QString renderAnswer(const AtlasEntry &figure) const;
    QString sectionContent(const AtlasEntry &section) const;
    QString startContent() const;
    QString extraContent(const AtlasEntry &page) const;
    QString crumbs(const AtlasEntry &entry) const;
    QString pager(const AtlasEntry &entry) const;
    QString expand(const QString &fragment, const AtlasEntry &context) const;
    QString link(const AtlasEntry &from, const QString &target, const QString &text,
                 const QString &cssClass = {}) const;
    QString styleSheetPath() const;

    const AtlasSource &m_source;
    QHash<int, double> m_scales;
    int m_originalScale = 0;
};

} // namespace tevrolan
