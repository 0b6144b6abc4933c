#pragma once

#include <QWidget>

#include <memory>

namespace Ui {
class TForm2;
}

namespace tevrolan {

// The hidden window that owns the About box; it is never shown.
class TForm2 final : public QWidget
{
    Q_OBJECT

public:
    explicit TForm2(QWidget *parent = nullptr);
    ~TForm2() override;

private:
    std::unique_ptr<Ui::TForm2> ui;
};

} // namespace tevrolan
