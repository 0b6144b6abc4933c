#include "app/ErrorBox.h"

#include "app/AppLogging.h"
#include "content/AtlasError.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

ErrorPresenter &presenter()
{
    static ErrorPresenter instance;
    return instance;
}

QString codePosition(const std::source_location &where)
{
    const QString file = QString::fromUtf8(where.file_name());
    const QFileInfo info(file);
    return info.dir().dirName() + u'/' + info.fileName() + u':' + QString::number(where.line());
}

} // namespace

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.')) {
        return message + u'.';
    }
    return message;
}

QString applicationTitle(const QString &programFilePath)
{
    QString name = QFileInfo(programFilePath).fileName();
    const qsizetype dot = name.indexOf(u'.');
    if (dot >= 0) {
        name.truncate(dot);
    }
    if (name.size() > 1) {
        name = name.left(1) + name.mid(1).toLower();
    }
    return name;
}

void setErrorPresenter(ErrorPresenter p)
{
    presenter() = std::move(p);
}

void showErrorBox(const QString &message)
{
    const QString title = applicationTitle(QCoreApplication::applicationFilePath());
    const QString text = errorBoxText(message);
    qCInfo(lcApp).noquote() << "error box:" << text;
    if (presenter()) {
        presenter()(title, text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, title, text, QMessageBox::Ok, QApplication::activeWindow());
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

QString failureMessage(std::exception_ptr failure)
{
    try {
        std::rethrow_exception(failure);
    } catch (const AtlasError &e) {
        return e.message();
    } catch (const std::exception &e) {
        return QString::fromLocal8Bit(e.what());
    } catch (...) {
        return u"Неизвестная ошибка"_s;
    }
}

QString applicationErrorText(std::exception_ptr failure, const QString &module)
{
    QString kind = u"Exception"_s;
    QString position = u"?"_s;
    try {
        std::rethrow_exception(failure);
    } catch (const AtlasError &e) {
        kind = QString::fromLatin1(e.kind());
        position = codePosition(e.where());
    } catch (const std::bad_alloc &) {
        kind = u"EOutOfMemory"_s;
    } catch (...) {
    }
    return u"Исключение "_s + kind + u" в модуле "_s + module + u" в "_s + position + u".\n"_s +
           errorBoxText(failureMessage(failure));
}

} // namespace tevrolan
