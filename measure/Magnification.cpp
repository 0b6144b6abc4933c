#include "measure/Magnification.h"

#include <QRegularExpression>

using namespace Qt::StringLiterals;

namespace tevrolan {

std::optional<double> magnificationFromCaption(const QString &caption)
{
    // The sign stands alone: after the start, a blank or punctuation, never
    // inside a word ("Фиг. 5. Структурах500" would be a typo, not a magnification).
    static const QRegularExpression pattern(
        u"(?:^|[\\s.,;:(\\[«\"])[хХxX×]\\s?(\\d+(?:[ \\x{00A0}]\\d{3})*(?:[.,]\\d+)?)(?![\\d\\w])"_s);
    const QRegularExpressionMatch match = pattern.match(caption);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    QString digits = match.captured(1);
    digits.remove(u' ').remove(QChar(0x00A0)).replace(u',', u'.');
    bool ok = false;
    const double value = digits.toDouble(&ok);
    if (!ok || !(value > 0.0)) {
        return std::nullopt;
    }
    return value;
}

QString magnificationLabel(double magnification)
{
    QString number = QString::number(magnification, 'g', 8);
    return u"х"_s + number.replace(u'.', u',');
}

} // namespace tevrolan
