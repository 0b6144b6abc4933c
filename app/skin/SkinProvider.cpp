#include "app/skin/SkinProvider.h"

#include "app/skin/SkinManager.h"

#include <QWidget>

namespace tevrolan {

SkinProvider::SkinProvider(QWidget *form, const QString &section) : QObject(form), m_section(section)
{
    form->setProperty(SkinManager::sectionProperty, section);
}

} // namespace tevrolan
