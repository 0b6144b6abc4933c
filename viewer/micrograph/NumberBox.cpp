/*
 * Turns what is typed into a number box into its value, or into a refusal shown in a note. Enter
 * and loss of focus both lead to commitTyped(), which has judge() check the text and word the
 * note, sets the value if it passed, and then rewrites the text from the value. The validator, the
 * base class's text conversion and the commit share parse(), so they agree on what a number is.
 */
#include "viewer/micrograph/NumberBox.h"

#include "viewer/micrograph/MeasureFormat.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QWheelEvent>

#include <cmath>

using namespace Qt::StringLiterals;

namespace tevrolan {

// The note is a child of the box's parent, not of the box, so it can be laid out beside it.
NumberBox::NumberBox(QWidget *parent) : QDoubleSpinBox(parent), m_note(new QLabel(parent))
{
    setLocale(QLocale(QLocale::Russian, QLocale::Russia));
    setFocusPolicy(Qt::StrongFocus);
    setKeyboardTracking(false);
    setCorrectionMode(QAbstractSpinBox::CorrectToPreviousValue);
    m_note->setObjectName(u"Note"_s);
    m_note->setWordWrap(true);
    m_note->hide();
    m_note->setAccessibleName(u"Пояснение к полю"_s);
}

std::optional<double> NumberBox::parse(const QString &text)
{
    QString plain = text.trimmed();
    // Spaces go first, the no-break ones included, because textFromValue() may group thousands
    // with them: "1 234,5" becomes "1234.5".
    plain.remove(u' ');
    plain.remove(QChar(0x00A0));
    plain.remove(QChar(0x202F));
    plain.replace(u',', u'.');
    if (plain.isEmpty()) {
        return std::nullopt;
    }
    bool ok = false;
    const double value = QLocale::c().toDouble(plain, &ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

double NumberBox::valueFromText(const QString &text) const
{
    return parse(text).value_or(value());
}

QString NumberBox::textFromValue(double value) const
{
    return locale().toString(value, 'f', decimals());
}

QValidator::State NumberBox::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)
    // Anything may be typed on the way to a number; what is not one is refused on Enter or on leaving the box,
    // with a word said, rather than keys silently swallowed.
    const std::optional<double> number = parse(input);
    return number && *number >= minimum() && *number <= maximum() ? QValidator::Acceptable : QValidator::Intermediate;
}

void NumberBox::fixup(QString &input) const
{
    // Leaves the text untouched, so that judge() can still quote it as typed.
    Q_UNUSED(input)
}

void NumberBox::stepBy(int steps)
{
    if (m_relativeStep <= 0.0 || value() <= 0.0) {
        QDoubleSpinBox::stepBy(steps);
        return;
    }
    // With a share of 0.1, two steps up take 100 to 121. Zero could never grow by multiplying,
    // hence the fixed step above.
    setValue(value() * std::pow(1.0 + m_relativeStep, steps));
    selectAll();
}

void NumberBox::wheelEvent(QWheelEvent *event)
{
    if (!hasFocus()) {
        // Let the panel under it have the wheel.
        event->ignore();
        return;
    }
    QDoubleSpinBox::wheelEvent(event);
}

bool NumberBox::judge(const QString &typed)
{
    // The value is not set until judge() has returned, so this is the one a refusal keeps.
    const QString shown = textFromValue(value());
    const std::optional<double> number = parse(typed);
    if (!number) {
        refuse(u"«%1» — не число. Введите, например, 0,5 или 0.5; оставлено %2."_s.arg(typed.trimmed(), shown));
        return false;
    }
    if (*number < minimum() || *number > maximum()) {
        refuse(u"%1 вне пределов %2…%3; оставлено %4."_s.arg(typed.trimmed(), textFromValue(minimum()),
                                                             textFromValue(maximum()), shown));
        return false;
    }
    const QString understood = russianNumber(*number, decimals());
    m_note->setText(u"Понято: %1"_s.arg(understood));
    m_note->setStyleSheet({});
    m_note->setVisible(typed.trimmed() != understood);
    return true;
}

void NumberBox::refuse(const QString &text)
{
    m_note->setText(text);
    m_note->setStyleSheet(u"color: #b00020;"_s);
    m_note->show();
    setAccessibleDescription(text);
}

void NumberBox::commitTyped()
{
    const QString typed = lineEdit()->text();
    if (typed.trimmed() == textFromValue(value())) {
        // Nothing new typed: what was said beside the box stands.
        return;
    }
    if (judge(typed)) {
        // An accepted entry also clears the description an earlier refusal left.
        setAccessibleDescription(m_note->isHidden() ? QString() : m_note->text());
        if (const std::optional<double> number = parse(typed)) {
            setValue(*number);
        }
    }
    // After a refusal this restores the old value's text, so the commit on leaving the box finds
    // nothing new and the refusal stays readable.
    lineEdit()->setText(textFromValue(value()));
}

void NumberBox::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        commitTyped();
        // The base class does not see this key, so the signal is emitted here, after a refusal
        // too.
        Q_EMIT editingFinished();
        // Enter stays here: a dialog's default button or the window's shortcut gets nothing half-read.
        event->accept();
        return;
    }
    QDoubleSpinBox::keyPressEvent(event);
}

void NumberBox::focusOutEvent(QFocusEvent *event)
{
    // Must precede the base handler, which would otherwise interpret the raw text before it was
    // judged.
    commitTyped();
    QDoubleSpinBox::focusOutEvent(event);
}

} // namespace tevrolan
