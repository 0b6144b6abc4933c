/*
 * Shows the lengths drawn on the picture as a two-column table and lets the user remove or copy
 * them. The panel keeps no lengths of its own: the table is rebuilt from the Measurements object
 * on its changed signal, and a removal goes back to that object by row number. This works because
 * a row's number is the index of its line in the overlay's list. Texts for the user leave through
 * the message signal.
 */
#include "viewer/micrograph/LengthsPanel.h"

#include "viewer/micrograph/MeasureFormat.h"
#include "viewer/micrograph/Measurements.h"
#include "viewer/micrograph/PanelWidgets.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QShortcut>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tevrolan {

LengthsPanel::LengthsPanel(Measurements *measurements, QWidget *parent) : QWidget(parent), m_measurements(measurements)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    auto *how = new QLabel(u"Режим «Измерить» (L): протяните линию по снимку; ее длина появится в списке."_s, this);
    how->setWordWrap(true);
    layout->addWidget(how);
    m_lengths = new QTableWidget(0, 2, this);
    nameControl(m_lengths, u"Measurements"_s, u"Измерения"_s);
    m_lengths->horizontalHeader()->setStretchLastSection(true);
    m_lengths->verticalHeader()->hide();
    m_lengths->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lengths->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lengths->setSelectionMode(QAbstractItemView::SingleSelection);
    m_lengths->setMinimumHeight(120);
    layout->addWidget(m_lengths, 1);
    auto *buttons = new QHBoxLayout;
    auto *remove = panelButton(this, u"Удалить измерение"_s, u"RemoveMeasurement"_s);
    connect(remove, &QPushButton::clicked, this, &LengthsPanel::removeSelected);
    // WidgetShortcut limits the key to moments when the table itself has the focus, so Delete
    // pressed elsewhere in the window removes no length.
    auto *deleteKey = new QShortcut(QKeySequence::Delete, m_lengths, nullptr, nullptr, Qt::WidgetShortcut);
    connect(deleteKey, &QShortcut::activated, this, &LengthsPanel::removeSelected);
    auto *copyButton = panelButton(this, u"Копировать список"_s, u"CopyMeasurements"_s);
    connect(copyButton, &QPushButton::clicked, this, &LengthsPanel::copy);
    buttons->addWidget(remove);
    buttons->addWidget(copyButton);
    layout->addLayout(buttons);
    connect(m_measurements, &Measurements::changed, this, &LengthsPanel::refresh);
    // The signal tells only of later changes, so lengths that exist already are listed here.
    refresh();
}

void LengthsPanel::refresh()
{
    const QList<QLineF> &lengths = m_measurements->overlay().lengths;
    const std::optional<double> calibration = m_measurements->calibration();
    // Heading and cells use the same calibration value, so the unit in the heading fits the
    // numbers under it.
    m_lengths->setHorizontalHeaderLabels({u"№"_s, lengthHeading(calibration)});
    m_lengths->setRowCount(int(lengths.size()));
    for (int row = 0; row < lengths.size(); ++row) {
        m_lengths->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
        m_lengths->setItem(row, 1, new QTableWidgetItem(lengthValue(lengths.at(row), calibration)));
    }
}

void LengthsPanel::selectLast()
{
    m_lengths->selectRow(m_lengths->rowCount() - 1);
}

void LengthsPanel::removeSelected()
{
    const int row = m_lengths->currentRow();
    const qsizetype count = m_measurements->overlay().lengths.size();
    if (row < 0 || row >= count) {
        Q_EMIT message(u"Выберите в списке измерение, которое нужно удалить."_s);
        return;
    }
    m_measurements->removeLength(row);
    if (count > 1) {
        // count was taken before the removal, so count - 2 is the last row left: of five lengths,
        // removing row 4 selects row 3, while removing row 1 selects row 1 again, now the length
        // that followed it.
        m_lengths->selectRow(std::min(row, int(count) - 2));
    }
}

void LengthsPanel::copy()
{
    QApplication::clipboard()->setText(m_measurements->lengthsText());
    Q_EMIT message(u"Список измерений скопирован в буфер обмена."_s);
}

} // namespace tevrolan
