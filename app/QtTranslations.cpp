#include "app/QtTranslations.h"

#include <QCoreApplication>
#include <QHash>
#include <QLibraryInfo>
#include <QTranslator>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// Texts of Qt's that its Russian catalogue lacks: they moved to other classes
// after it was made, and so the file dialogs called a folder «Folder».
class MissingQtTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char * /*disambiguation*/,
                      int /*n*/) const override
    {
        static const QHash<QByteArray, QString> fileKinds{
            {"Folder", u"Папка"_s},   {"Drive", u"Диск"_s},      {"File", u"Файл"_s},
            {"Shortcut", u"Ярлык"_s}, {"Alias", u"Псевдоним"_s}, {"Unknown", u"Неизвестно"_s},
        };
        if (qstrcmp(context, "QAbstractFileIconProvider") == 0) {
            return fileKinds.value(QByteArray(sourceText));
        }
        return {};
    }
};

} // namespace

void installQtTranslations()
{
    // Asked last, after the catalogues installed below.
    QCoreApplication::installTranslator(new MissingQtTexts(QCoreApplication::instance()));
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const QString &catalogue : {u"qtbase_ru"_s, u"qtwebengine_ru"_s}) {
        auto *translator = new QTranslator(QCoreApplication::instance());
        if (translator->load(catalogue, folder)) {
            QCoreApplication::installTranslator(translator);
        } else {
            delete translator;
        }
    }
}

} // namespace tevrolan
