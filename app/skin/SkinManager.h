#pragma once

#include <QHash>
#include <QImage>
#include <QObject>
#include <QPalette>
#include <QPointer>
#include <QString>
#include <QStringList>

class QWidget;

namespace tevrolan {

// Re-draws the program's windows with a skin. Controls take part by naming a
// section of the skin in their "skinSection" property; controls without it
// keep the standard look. The look reaches windows created after activation too.
class SkinManager final : public QObject
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SkinManager)

public:
    static constexpr const char *sectionProperty = "skinSection";

    explicit SkinManager(QObject *parent = nullptr);
    ~SkinManager() override;

    void setSkinDirectory(const QString &directory);
    void setSkinName(const QString &name);

    // Looks for "<name>.asz", failing that for the folder "<name>" holding
    // Options.dat, in the skin directory. When neither is usable the manager
    // stays inactive and the standard look remains.
    void setActive(bool active);
    bool isActive() const { return m_active; }

    // What the active skin applies, and what it had to leave out.
    QString styleSheet() const { return m_styleSheet; }
    QHash<QString, QImage> textures() const { return m_textures; }
    QStringList warnings() const { return m_warnings; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool activate();
    void deactivate();
    void applyTexture(QWidget *widget);

    struct SavedLook
    {
        QPointer<QWidget> widget;
        QPalette palette;
        bool autoFill = false;
    };

    QString m_directory;
    QString m_name;
    bool m_active = false;
    QString m_styleSheet;
    QString m_previousStyleSheet;
    QHash<QString, QImage> m_textures;
    QStringList m_warnings;
    QList<SavedLook> m_saved;
};

} // namespace tevrolan
