#pragma once

#include <QCache>
#include <QFont>
#include <QHeaderView>
#include <QImage>

namespace tevrolan {

// A header that draws its sections as the standard one does, faster.
//
// Every keystroke in the search box refills the result list, and both of its
// headers redraw every section they show, alike again and again: a section
// is kept as a picture per look and copied out, where that cannot differ from
// drawing it in place.
class KeptSectionsHeader : public QHeaderView
{
    Q_OBJECT

public:
    explicit KeptSectionsHeader(Qt::Orientation orientation, QWidget *parent = nullptr);

    // Gives this header the settings a window definition may have given `other`.
    void takeSettingsOf(const QHeaderView *other);

protected:
    void paintSection(QPainter *painter, const QRect &rect, int logicalIndex) const override;

private:
    // What a kept section's picture depends on besides its option.
    struct Look
    {
        const QStyle *style = nullptr;
        QFont font;
        qint64 palette = 0;
        QRgb background = 0;
        qreal ratio = 1;
        friend bool operator==(const Look &, const Look &) = default;
    };
    struct SectionKey
    {
        QSize size;
        int section = 0;
        QString text;
        uint state = 0;
        int position = 0;
        int selectedPosition = 0;
        int sortIndicator = 0;
        uint textAlignment = 0;
        uint iconAlignment = 0;
        int direction = 0;
        int elision = 0;
        qint64 palette = 0; // a section's own colours may come from the model
        QFont font;         // the painter's, for the text
        friend bool operator==(const SectionKey &, const SectionKey &) = default;
        friend size_t qHash(const SectionKey &key, size_t seed = 0)
        {
            return qHashMulti(seed, key.size.width(), key.size.height(), key.section, key.text, key.state,
                              key.position);
        }
    };

    const QImage *keptSection(QPainter *painter, const QRect &rect, int logicalIndex) const;

    mutable QCache<SectionKey, QImage> m_sections;
    mutable Look m_look;
};

} // namespace tevrolan
