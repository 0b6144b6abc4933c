#pragma once

#include <QDialog>

class QLineEdit;

namespace tevrolan {

// Asks for the report's header before it is saved or printed, offering what was typed last in this session.
class ReportHeaderDialog final : public QDialog
{
    Q_OBJECT

public:
    explicit ReportHeaderDialog(QWidget *parent = nullptr);

    void accept() override;

private:
    QLineEdit *m_student = nullptr;
    QLineEdit *m_group = nullptr;
    QLineEdit *m_specimen = nullptr;
    QLineEdit *m_material = nullptr;
    QLineEdit *m_etchant = nullptr;
    QLineEdit *m_date = nullptr;
};

} // namespace tevrolan
