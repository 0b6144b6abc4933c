#pragma once

#include <QDoubleSpinBox>
#include <QString>

#include <optional>

class QLabel;

namespace tevrolan {

// A number box of the bench: a decimal comma and a decimal point read alike, as do `1e-1` and `0,1`, because a
// microscope's sheet, a spreadsheet and the command line write them differently; what it cannot read or what lies
// out of its range it refuses, in words beside the box, keeping the value it had; it says what it understood when
// that was typed otherwise than it shows. The wheel changes it only while it has the keyboard focus, so that
// scrolling a panel never edits it. A relative step moves the value by that share of itself, as a scale wants.
class NumberBox final : public QDoubleSpinBox
{
    Q_OBJECT

public:
    explicit NumberBox(QWidget *parent = nullptr);

    // The number `text` means in either notation; none when it is no number.
    static std::optional<double> parse(const QString &text);

    // The label beside the box that tells what was understood or refused; the box owns its text.
    QLabel *note() const { return m_note; }
    // Steps multiply the value by (1 + share) per step; 0 keeps the usual fixed single step.
    void setRelativeStep(double share) { m_relativeStep = share; }
    // Reads the text typed so far as Enter would: the value, or a refusal beside the box.
    void commitTyped();

    double valueFromText(const QString &text) const override;
    QString textFromValue(double value) const override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    void stepBy(int steps) override;

protected:
    void wheelEvent(QWheelEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    // Tells what the typed text became, or why it was refused; true when it is taken.
    bool judge(const QString &typed);
    void refuse(const QString &text);

    QLabel *m_note = nullptr;
    double m_relativeStep = 0.0;
};

} // namespace tevrolan
