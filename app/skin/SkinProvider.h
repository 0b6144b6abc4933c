#pragma once

#include <QObject>
#include <QString>

class QWidget;

namespace tevrolan {

// Puts a window under the skin: the window names its section ("FORM" by
// default) so the skin manager draws its background and frame.
class SkinProvider final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SkinProvider)

public:
    explicit SkinProvider(QWidget *form, const QString &section = QStringLiteral("FORM"));

    QString section() const { return m_section; }

private:
    QString m_section;
};

} // namespace tevrolan
