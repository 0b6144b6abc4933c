#include "app/RussianFileDialogs.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>

namespace tevrolan {

namespace {

// The dialog's files as Qt lists them, their dates in Russian.
class RussianDates final : public QIdentityProxyModel
{
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    // The column of modification dates in QFileSystemModel.
    static constexpr int kDateColumn = 3;

    QVariant data(const QModelIndex &index, int role) const override
    {
        if (role == Qt::DisplayRole && index.column() == kDateColumn) {
            if (const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel())) {
                const QDateTime modified = files->lastModified(mapToSource(index));
                if (modified.isValid()) {
                    return QLocale(QLocale::Russian, QLocale::Russia).toString(modified, QLocale::ShortFormat);
                }
            }
        }
        return QIdentityProxyModel::data(index, role);
    }
};

class FileDialogWatcher final : public QObject
{
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show) {
            // Only Qt's own dialog has a list of its own to show; a desktop's dialog speaks the desktop's language.
            auto *dialog = qobject_cast<QFileDialog *>(watched);
            if (dialog && dialog->proxyModel() == nullptr && dialog->findChild<QFileSystemModel *>() != nullptr) {
                dialog->setProxyModel(new RussianDates(dialog));
            }
        }
        return false;
    }
};

} // namespace

void installRussianFileDialogs()
{
    static const bool installed = [] {
        qApp->installEventFilter(new FileDialogWatcher(qApp));
        return true;
    }();
    Q_UNUSED(installed);
}

} // namespace tevrolan
