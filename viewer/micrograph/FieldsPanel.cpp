#include "viewer/micrograph/FieldsPanel.h"

#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/PanelWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

FieldsPanel::FieldsPanel(Measurements *measurements, QWidget *parent) : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *how = new QLabel(u"Измерьте поле зрения любым методом и добавьте его; откройте следующий снимок или "
                           "сдвиньте образец и повторите."_s,
                           this);
    how->setWordWrap(true);
    layout->addWidget(how);
    auto *buttons = new QGridLayout;
    auto *add = panelButton(this, u"Добавить это поле"_s, u"AddField"_s);
    connect(add, &QPushButton::clicked, this, &FieldsPanel::addField);
    auto *remove = panelButton(this, u"Удалить поле"_s, u"RemoveField"_s, u"Удалить выбранное поле"_s);
    connect(remove, &QPushButton::clicked, this, &FieldsPanel::removeSelected);
    auto *clear = panelButton(this, u"Очистить список"_s, u"ClearFields"_s);
    connect(clear, &QPushButton::clicked, m_measurements, &Measurements::clearFields);
    auto *copyButton =
        panelButton(this, u"Копировать таблицу"_s, u"CopyFields"_s, u"Копировать таблицу полей и статистику"_s);
    connect(copyButton, &QPushButton::clicked, this, &FieldsPanel::copy);
    buttons->addWidget(add, 0, 0);
    buttons->addWidget(remove, 0, 1);
    buttons->addWidget(clear, 1, 0);
    buttons->addWidget(copyButton, 1, 1);
    layout->addLayout(buttons);
    m_fields = new QTableWidget(0, int(fieldMethods().size()), this);
    nameControl(m_fields, u"Fields"_s, u"Поля зрения"_s);
    QStringList headings;
    for (const FieldMethod &method : fieldMethods()) {
        headings.append(method.title);
    }
    m_fields->setHorizontalHeaderLabels(headings);
    // Every column in sight in a narrow panel: they share its width.
    m_fields->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    m_fields->horizontalHeader()->setDefaultAlignment(Qt::Alignment(Qt::AlignCenter) | Qt::Alignment(Qt::TextWordWrap));
    // Two lines of heading: the methods' names wrap rather than hide.
    m_fields->horizontalHeader()->setMinimumHeight(2 * m_fields->fontMetrics().height() + 8);
    m_fields->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_fields->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_fields->setSelectionMode(QAbstractItemView::SingleSelection);
    m_fields->setMinimumHeight(110);
    layout->addWidget(m_fields, 1);
    m_statistics = selectableLabel(this, u"FieldStatistics"_s, u"Статистика по полям"_s);
    layout->addWidget(m_statistics);
    connect(m_measurements, &Measurements::changed, this, &FieldsPanel::refresh);
    refresh();
}

bool FieldsPanel::addField()
{
    const FieldRecord field = m_measurements->currentField();
    if (field == FieldRecord{}) {
        Q_EMIT message(u"На этом поле еще ничего не измерено: нечего добавить."_s);
        return false;
    }
    if (const std::optional<int> taken = m_measurements->takenAs(field)) {
        QMessageBox question(
            QMessageBox::Question, u"Поле уже в списке"_s,
            u"Поле с точно такими же результатами уже в списке (поле %1). Добавить его еще раз?"_s.arg(*taken),
            QMessageBox::NoButton, this);
        question.setObjectName(u"FieldTakenTwice"_s);
        question.addButton(u"Добавить еще раз"_s, QMessageBox::AcceptRole);
        QPushButton *keep = question.addButton(u"Не добавлять"_s, QMessageBox::RejectRole);
        question.setDefaultButton(keep);
        question.exec();
        if (question.clickedButton() == keep) {
            return false;
        }
    }
    m_measurements->addField();
    Q_EMIT message(u"Добавлено поле %1."_s.arg(m_measurements->fields().size()));
    return true;
}

void FieldsPanel::removeSelected()
{
    const int row = m_fields->currentRow();
    if (row < 0 || row >= m_measurements->fields().size()) {
        Q_EMIT message(u"Выберите в таблице поле, которое нужно удалить."_s);
        return;
    }
    m_measurements->removeField(row);
}

void FieldsPanel::copy()
{
    QApplication::clipboard()->setText(m_measurements->fieldsText());
    Q_EMIT message(u"Таблица полей и статистика скопированы в буфер обмена."_s);
}

void FieldsPanel::refresh()
{
    const QList<FieldRecord> &fields = m_measurements->fields();
    const QList<FieldMethod> &methods = fieldMethods();
    m_fields->setRowCount(int(fields.size()));
    for (int row = 0; row < fields.size(); ++row) {
        for (int column = 0; column < methods.size(); ++column) {
            const std::optional<double> value = fields.at(row).*methods.at(column).value;
            m_fields->setItem(
                row, column,
                new QTableWidgetItem(value ? fieldValueLabel(*value, methods.at(column).fraction) : u"—"_s));
        }
    }
    QStringList lines;
    for (const FieldMethod &method : methods) {
        if (const QString summary = m_measurements->fieldSummary(method); !summary.isEmpty()) {
            lines.append(method.title + u": "_s + summary);
        }
    }
    showResult(m_statistics, lines.isEmpty() ? u"Измерьте поле и добавьте его в список."_s : lines.join(u'\n'));
}

} // namespace tevrolan
