#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

namespace tevrolan {

// A skin as read from its Options.dat and its pictures, before anything is
// applied. Only sound parts survive reading: what was dropped is named in
// `warnings`, so a damaged skin still gives whatever it holds that is usable.
struct Skin
{
    using Entries = QList<QPair<QString, QString>>; // key = value lines in file order

    QHash<QString, Entries> sections; // by section name: "FORM", "EDIT", ...
    QHash<QString, QImage> images;    // by the relative name Options.dat uses
    QStringList warnings;

    bool isEmpty() const { return sections.isEmpty(); }
    QString value(const QString &section, const QString &key) const
    {
        const Entries entries = sections.value(section);
        for (auto it = entries.crbegin(); it != entries.crend(); ++it) {
            if (it->first == key) {
                return it->second;
            }
        }
        return {};
    }
};

} // namespace tevrolan
