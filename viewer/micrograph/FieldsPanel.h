#pragma once

#include <QWidget>

class QLabel;
class QTableWidget;

namespace tevrolan {

class Measurements;

// The list of fields of view, each with the results of every method used on it, and their statistics by ASTM E112
// and E562; a field already in the list is added again only when the user says so.
class FieldsPanel final : public QWidget
{
    Q_OBJECT

public:
    explicit FieldsPanel(Measurements *measurements, QWidget *parent = nullptr);

    // Adds the field on show; when the list holds one with just these results, asks first. True when added.
    bool addField();
    void removeSelected();
    void copy();

Q_SIGNALS:
    void message(const QString &text);

private:
    void refresh();

    Measurements *m_measurements;
    QTableWidget *m_fields = nullptr;
    QLabel *m_statistics = nullptr;
};

} // namespace tevrolan
