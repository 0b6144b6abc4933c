/*
 * Edits the session's report header in a form. The fields start with the stored values, and
 * accepting writes them back for later reports and dialogs. Cancelling leaves the stored header as
 * it was, since nothing is written while the user types.
 */
#include "viewer/micrograph/ReportHeaderDialog.h"

#include "viewer/micrograph/PanelWidgets.h"
#include "viewer/micrograph/ReportHeader.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tevrolan {

ReportHeaderDialog::ReportHeaderDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(u"ReportHeader"_s);
    setWindowTitle(u"Заголовок отчета"_s);
    const ReportHeader &header = ReportHeader::session();
    auto *form = new QFormLayout(this);
    const auto field = [this, form](const QString &label, const QString &objectName, const QString &value) {
        auto *edit = new QLineEdit(value, this);
        nameControl(edit, objectName, label);
        edit->setMinimumWidth(280);
        form->addRow(label + u':', edit);
        return edit;
    };
    m_student = field(u"Студент"_s, u"ReportStudent"_s, header.student);
    m_group = field(u"Группа"_s, u"ReportGroup"_s, header.group);
    m_specimen = field(u"Образец"_s, u"ReportSpecimen"_s, header.specimen);
    m_material = field(u"Материал"_s, u"ReportMaterial"_s, header.material);
    m_etchant = field(u"Травитель"_s, u"ReportEtchant"_s, header.etchant);
    m_date = field(u"Дата"_s, u"ReportDate"_s, header.date);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(u"Продолжить"_s);
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(u"Отмена"_s);
    // accept is virtual, so the connection through QDialog still reaches the override below, which
    // stores the fields.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    form->addRow(buttons);
}

void ReportHeaderDialog::accept()
{
    ReportHeader &header = ReportHeader::session();
    // The values follow the order of ReportHeader's members. All are strings, so a swapped pair
    // would compile and end up under the wrong heading. Storing comes before QDialog::accept, so
    // whoever waits for the dialog finds the new header.
    header = {m_student->text().trimmed(),  m_group->text().trimmed(),   m_specimen->text().trimmed(),
              m_material->text().trimmed(), m_etchant->text().trimmed(), m_date->text().trimmed()};
    QDialog::accept();
}

} // namespace tevrolan
