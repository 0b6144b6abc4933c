#pragma once

#include <QByteArray>
#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QImage>
#include <QList>
#include <QRect>
#include <QString>
#include <QUrl>

#include <litehtml.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPainter;

namespace tevrolan {

// One page laid out by litehtml, and the container the library draws it
// through: text, boxes and pictures go to a QPainter. Coordinates are the
// page's own CSS pixels; the view scales them for zoom and print.
class LitePage final : public litehtml::document_container
{
public:
    struct TextRun
    {
        QRect box;
        QString text;
    };

    struct Link
    {
        QRect box;
        QUrl href;
    };

    struct Picture
    {
        QRect box;
        QUrl source;
        QString caption; // its figure's caption, else its alt text, else the page's title
    };

    struct Hooks
    {
        // A link was clicked; `href` is already resolved against the page.
        std::function<void(const QUrl &href)> linkClicked;
        std::function<void(Qt::CursorShape shape)> cursorChanged;
    };

    // `html` is decoded already; `location` is where relative addresses start.
    LitePage(const QString &html, const QUrl &location, const QString &atlasFolder, Hooks hooks = {});
    ~LitePage();
    Q_DISABLE_COPY_MOVE(LitePage)

    // Lays the page out `width` CSS pixels wide, for the screen or for paper.
    void layOut(int width, bool forPrint = false);
    int width() const;
    int height() const;
    // Paints the part of the page within `clip` (page coordinates) at the painter's origin.
    void paint(QPainter *painter, const QRect &clip);

    QUrl location() const { return m_location; }
    QString title() const { return m_title; }
    // The words of the page in reading order, with their boxes, as laid out last.
    const std::vector<TextRun> &textRuns() const { return m_runs; }
    // The boxes of pictures, as laid out last.
    const QList<QRect> &pictureBoxes() const { return m_pictureBoxes; }
    // Text of runs [first, last], with blanks and line ends where the layout has them.
    QString textOf(std::size_t first, std::size_t last) const;
    // The text of the whole page, as a reader sees it.
    QString plainText() const { return m_plainText; }

    std::vector<Link> links() const;
    std::vector<Picture> pictures() const;
    // The box of the element whose id, or whose anchor name, is `fragment`.
    std::optional<QRect> placeOf(const QString &fragment) const;

    litehtml::document::ptr document() const { return m_document; }
    // Resolves an address of the page: relative to it, and in any letter case under the atlas folder.
    QUrl resolve(const QString &href) const;

    // litehtml::document_container
    litehtml::uint_ptr create_font(const litehtml::tchar_t *faceName, int size, int weight, litehtml::font_style italic,
                                   unsigned int decoration, litehtml::font_metrics *fm) override;
    void delete_font(litehtml::uint_ptr hFont) override;
    int text_width(const litehtml::tchar_t *text, litehtml::uint_ptr hFont) override;
    void draw_text(litehtml::uint_ptr hdc, const litehtml::tchar_t *text, litehtml::uint_ptr hFont,
                   litehtml::web_color color, const litehtml::position &pos) override;
    int pt_to_px(int pt) const override;
    int get_default_font_size() const override;
    const litehtml::tchar_t *get_default_font_name() const override;
    void draw_list_marker(litehtml::uint_ptr hdc, const litehtml::list_marker &marker) override;
    void load_image(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, bool redraw_on_ready) override;
    void get_image_size(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl, litehtml::size &sz) override;
    void draw_background(litehtml::uint_ptr hdc, const litehtml::background_paint &bg) override;
    void draw_borders(litehtml::uint_ptr hdc, const litehtml::borders &borders, const litehtml::position &draw_pos,
                      bool root) override;
    void set_caption(const litehtml::tchar_t *caption) override;
    void set_base_url(const litehtml::tchar_t *base_url) override;
    void link(const std::shared_ptr<litehtml::document> &doc, const litehtml::element::ptr &el) override;
    void on_anchor_click(const litehtml::tchar_t *url, const litehtml::element::ptr &el) override;
    void set_cursor(const litehtml::tchar_t *cursor) override;
    void transform_text(litehtml::tstring &text, litehtml::text_transform tt) override;
    void import_css(litehtml::tstring &text, const litehtml::tstring &url, litehtml::tstring &baseurl) override;
    void set_clip(const litehtml::position &pos, const litehtml::border_radiuses &bdr_radius, bool valid_x,
                  bool valid_y) override;
    void del_clip() override;
    void get_client_rect(litehtml::position &client) const override;
    std::shared_ptr<litehtml::element> create_element(const litehtml::tchar_t *tag_name,
                                                      const litehtml::string_map &attributes,
                                                      const std::shared_ptr<litehtml::document> &doc) override;
    void get_media_features(litehtml::media_features &media) const override;
    void get_language(litehtml::tstring &language, litehtml::tstring &culture) const override;
    litehtml::tstring resolve_color(const litehtml::tstring &color) const override;

private:
    struct Font
    {
        QFont font;
        QFontMetrics metrics;
        int ascent;
    };

    const QImage &picture(const litehtml::tchar_t *src, const litehtml::tchar_t *baseurl);
    QUrl resolveAgainst(const QString &href, const QUrl &base) const;
    void record();

    QUrl m_location;
    QUrl m_base;
    QString m_atlasFolder;
    Hooks m_hooks;
    QString m_title;
    // Decoded once per page: every picture of a page is drawn from here.
    QHash<QUrl, QImage> m_images;
    // Custom properties the page's stylesheets declare, for colours given as var(--name).
    QHash<QString, QString> m_customProperties;
    std::vector<TextRun> m_runs;
    QString m_plainText;
    QList<QRect> m_pictureBoxes;
    bool m_recording = false;
    bool m_forPrint = false;
    int m_layoutWidth = 0;
    int m_clipDepth = 0;
    QPainter *m_painter = nullptr;
    litehtml::document::ptr m_document;
};

// Lays out and paints one page `width` pixels wide, with no widget: for tools
// and tests that look at what the light engine draws. The picture is at most
// 16384 pixels high, the top of a page taller than that.
QImage renderPage(const QUrl &page, int width, const QString &atlasFolder = QString());
QImage renderHtml(const QByteArray &html, const QUrl &baseUrl, int width, const QString &atlasFolder = QString());

} // namespace tevrolan
