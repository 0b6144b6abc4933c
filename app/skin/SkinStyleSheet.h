#pragma once

#include "app/skin/Skin.h"

#include <QHash>
#include <QImage>
#include <QString>
#include <QStringList>

namespace tevrolan {

// Turns a skin into a Qt style sheet whose rules select controls by the
// section they name in their "skinSection" property, plus the pictures to tile
// behind the controls of each section (a style sheet can only name pictures on
// disk, and a packed skin never goes to disk).
//
// A key is `property` for the control itself or `part.property` for one of its
// parts (tab, tab:selected, pane, item:selected, menu, menu-item:selected...).
// Every value is parsed and written back, so a skin cannot smuggle arbitrary
// text into the style sheet; what does not parse is skipped with a warning.
class SkinStyleSheet final
{
public:
    explicit SkinStyleSheet(const Skin &skin);

    const QString &text() const { return m_text; }
    const QHash<QString, QImage> &textures() const { return m_textures; }
    const QStringList &warnings() const { return m_warnings; }

private:
    QString m_text;
    QHash<QString, QImage> m_textures;
    QStringList m_warnings;
};

} // namespace tevrolan
