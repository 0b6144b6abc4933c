#include "viewer/lite/LineBreaks.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Longer than this, an element's words are left free to wrap.
constexpr int kMaxGluedText = 40;

} // namespace

QString keepBracketsWithTheirWords(const QString &html)
{
    // After a blank or a tag: «слово(» is one word already, and stays one.
    // 1 the opening bracket, 2 the start tag, 3 its name, 4 its text, 5 the end tag, 6 what closes it up.
    static const QRegularExpression glued(
        u"(?<=^|[\\s>])([(\\[«]?)(<(a|b|i|u|em|strong|span|font|code|sub|sup)\\b[^<>]*>)([^<>]{1,%1})(</\\3\\s*>)"
        "([)\\]»,.;:!?]*)(?=[\\s<]|$)"_s.arg(kMaxGluedText),
        QRegularExpression::CaseInsensitiveOption);
    if (!html.contains(u'(') && !html.contains(u')') && !html.contains(u'[') && !html.contains(u'«')) {
        return html;
    }
    QString out;
    out.reserve(html.size());
    qsizetype from = 0;
    for (auto it = glued.globalMatch(html); it.hasNext();) {
        const QRegularExpressionMatch found = it.next();
        if (found.capturedLength(1) == 0 && found.capturedLength(6) == 0) {
            continue;
        }
        out += QStringView(html).mid(from, found.capturedStart() - from);
        out += u"<span style=\"display:inline-block;white-space:nowrap;text-indent:0\">"_s;
        out += found.capturedView(0);
        out += u"</span>"_s;
        from = found.capturedEnd();
    }
    out += QStringView(html).mid(from);
    return out;
}

} // namespace tevrolan
