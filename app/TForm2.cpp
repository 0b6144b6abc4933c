#include "app/TForm2.h"

#include "ui_Unit2.h"

#include <QGuiApplication>
#include <QScreen>

namespace tevrolan {

TForm2::TForm2(QWidget *parent) : QWidget(parent), ui(std::make_unique<Ui::TForm2>())
{
    ui->setupUi(this);
    // Centred on the screen like every form, so the About box it owns opens in the middle of it.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame = geometry();
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

TForm2::~TForm2() = default;

} // namespace tevrolan
