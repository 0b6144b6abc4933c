#pragma once

#include <QUrl>
#include <QWidget>

#include <optional>

class QLabel;

namespace tevrolan {

class Measurements;
class NumberBox;

// A calibration made in this session by drawing along a scale bar or typed, with where it came from.
struct SessionCalibration
{
    double micrometresPerPixel = 0.0;
    QString source;
};
// Calibrations kept by picture for as long as the program runs; nothing of them is written anywhere but in a
// measurement file saved on purpose.
std::optional<SessionCalibration> sessionCalibration(const QUrl &picture);

// The calibration of the picture on show: a line drawn along its scale bar with the bar's length typed, or the
// micrometres per pixel typed outright. Shows the model's scale and sets it through the model.
class CalibrationPanel final : public QWidget
{
    Q_OBJECT

public:
    static inline const QString kFromSession = QStringLiteral("по масштабной метке, проведенной в этом сеансе");
    static inline const QString kTyped = QStringLiteral("введен вручную");

    CalibrationPanel(Measurements *measurements, QWidget *parent = nullptr);

    // The picture a calibration made here is remembered for.
    void setPicture(const QUrl &picture) { m_picture = picture; }
    // Applies the bar length typed for the drawn calibration line; false, with a message, when it cannot.
    bool applyDrawn();
    // Takes the typed micrometres per pixel as the picture's scale; false, with a message, when it cannot.
    bool applyTyped();
    // Puts the keyboard in the bar length box, as after a calibration line is drawn.
    void askBarLength();

Q_SIGNALS:
    void message(const QString &text);

private:
    void refresh();

    Measurements *m_measurements;
    QUrl m_picture;
    QLabel *m_line = nullptr;
    NumberBox *m_barLength = nullptr;
    NumberBox *m_typedScale = nullptr;
    // The calibration last put into m_typedScale: the box follows the scale in force, not every repaint.
    std::optional<double> m_scaleInTypedBox;
};

} // namespace tevrolan
