#include "app/skin/SkinManager.h"

#include "app/skin/SkinLogging.h"
#include "app/skin/SkinReader.h"
#include "app/skin/SkinStyleSheet.h"

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QPixmap>
#include <QStyle>
#include <QWidget>

using namespace Qt::StringLiterals;

namespace tevrolan {

SkinManager::SkinManager(QObject *parent) : QObject(parent) {}

SkinManager::~SkinManager()
{
    deactivate();
}

void SkinManager::setSkinDirectory(const QString &directory)
{
    m_directory = directory;
}

void SkinManager::setSkinName(const QString &name)
{
    m_name = name;
}

void SkinManager::setActive(bool active)
{
    deactivate();
    if (active) {
        m_active = activate();
    }
}

bool SkinManager::activate()
{
    auto *application = qobject_cast<QApplication *>(QCoreApplication::instance());
    const std::optional<QString> name = SkinReader::cleanRelativePath(m_name);
    if (!application || !name || name->contains(u'/') || m_directory.isEmpty()) {
        return false;
    }
    const QDir directory(m_directory);
    const QString packed = directory.filePath(*name + u".asz"_s);
    const QString folder = directory.filePath(*name);
    QStringList refused;
    std::optional<Skin> skin;
    if (QFileInfo(packed).isFile()) {
        QString error;
        skin = SkinReader::readPackedFile(packed, &error);
        if (!skin) {
            refused.append(error);
        }
    }
    if (!skin && QFileInfo::exists(QDir(folder).filePath(SkinReader::optionsFileName))) {
        skin = SkinReader::readFolder(folder);
    }
    if (!skin) {
        return false;
    }
    const SkinStyleSheet sheet(*skin);
    m_styleSheet = sheet.text();
    m_textures = sheet.textures();
    m_warnings = refused + skin->warnings + sheet.warnings();

    m_previousStyleSheet = application->styleSheet();
    application->setStyleSheet(m_previousStyleSheet.isEmpty() ? m_styleSheet
                                                              : m_previousStyleSheet + u'\n' + m_styleSheet);
    // Windows made later pick up the textures when they are first polished.
    application->installEventFilter(this);
    const QWidgetList widgets = QApplication::allWidgets();
    for (QWidget *widget : widgets) {
        applyTexture(widget);
    }
    return true;
}

void SkinManager::deactivate()
{
    if (!m_active) {
        return;
    }
    m_active = false;
    if (auto *application = qobject_cast<QApplication *>(QCoreApplication::instance())) {
        application->removeEventFilter(this);
        application->setStyleSheet(m_previousStyleSheet);
    }
    for (const SavedLook &saved : std::as_const(m_saved)) {
        if (saved.widget) {
            saved.widget->setPalette(saved.palette);
            saved.widget->setAutoFillBackground(saved.autoFill);
        }
    }
    m_saved.clear();
    m_styleSheet.clear();
    m_previousStyleSheet.clear();
    m_textures.clear();
    m_warnings.clear();
}

void SkinManager::applyTexture(QWidget *widget)
{
    const QString section = widget->property(sectionProperty).toString();
    const auto texture = m_textures.constFind(section);
    if (texture == m_textures.cend()) {
        return;
    }
    for (const SavedLook &saved : std::as_const(m_saved)) {
        if (saved.widget == widget) {
            return;
        }
    }
    m_saved.append({widget, widget->palette(), widget->autoFillBackground()});
    const QBrush brush(QPixmap::fromImage(texture.value()));
    QPalette palette = widget->palette();
    palette.setBrush(QPalette::Window, brush);
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

bool SkinManager::eventFilter(QObject *watched, QEvent *event)
{
    if (!watched->isWidgetType()) {
        return false;
    }
    auto *widget = static_cast<QWidget *>(watched);
    if (event->type() == QEvent::Polish) {
        applyTexture(widget);
    } else if (event->type() == QEvent::DynamicPropertyChange &&
               static_cast<QDynamicPropertyChangeEvent *>(event)->propertyName() == sectionProperty &&
               widget->testAttribute(Qt::WA_WState_Polished)) {
        // Style sheet selectors are matched when a widget is polished; a
        // section named later needs the widget polished again.
        widget->style()->unpolish(widget);
        widget->style()->polish(widget);
        applyTexture(widget);
        widget->update();
    }
    return false;
}

} // namespace tevrolan
