#include "app/skin/SkinProvider.h"

#include "app/skin/SkinManager.h"

#include <QStyle>
#include <QWidget>

namespace tevrolan {

SkinProvider::SkinProvider(QWidget *form, const QString &section) : QObject(form), m_section(section)
{
    form->setProperty(SkinManager::sectionProperty, section);
    // Style sheet selectors are matched when a widget is polished; a window
    // already on screen has to be polished again to see its new section.
    if (form->testAttribute(Qt::WA_WState_Polished)) {
        form->style()->unpolish(form);
        form->style()->polish(form);
    }
}

} // namespace tevrolan
