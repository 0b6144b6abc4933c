/*
 * Shows a page's script alerts, confirms and prompts as modal Qt dialogs and returns the reader's
 * answer to the engine. The three overrides all end in show(), which counts boxes that follow each
 * other closely and, past the limit, adds a check box that silences the page. A load start resets
 * the count but not the silence, so reloading a stopped page keeps it stopped; moving to another
 * address lifts it.
 */
#include "viewer/webengine/AtlasWebPage.h"

#include <QCheckBox>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QWebEngineView>

using namespace Qt::StringLiterals;

namespace tevrolan {

namespace {

// A box that comes later than this after the one before starts a new row.
constexpr qint64 kRowGapMs = 3000;

QUrl pageOf(const QUrl &url)
{
    // Jumping between anchors stays on one page: page.htm#a and page.htm#b share one stop.
    return url.adjusted(QUrl::RemoveFragment);
}

} // namespace

AtlasWebPage::AtlasWebPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
{
    watchLoads();
}

AtlasWebPage::AtlasWebPage(QObject *parent) : QWebEnginePage(parent)
{
    watchLoads();
}

void AtlasWebPage::watchLoads()
{
    connect(this, &QWebEnginePage::loadStarted, this, [this] {
        m_inARow = 0;
        m_sinceLast.invalidate();
    });
    // Another page is another page: what the reader stopped was the boxes of one.
    connect(this, &QWebEnginePage::urlChanged, this, [this](const QUrl &url) {
        const QUrl page = pageOf(url);
        for (auto it = m_stopped.begin(); it != m_stopped.end();) {
            // erase() already returns the next element, so the iterator advances once either way.
            // At most the current page's entry survives.
            it = *it == page ? std::next(it) : m_stopped.erase(it);
        }
    });
}

bool AtlasWebPage::boxesStopped() const
{
    return m_stopped.contains(pageOf(url()));
}

void AtlasWebPage::javaScriptAlert(const QUrl & /*securityOrigin*/, const QString &msg)
{
    show(Box::Alert, msg, QString(), nullptr);
}

bool AtlasWebPage::javaScriptConfirm(const QUrl & /*securityOrigin*/, const QString &msg)
{
    return show(Box::Confirm, msg, QString(), nullptr);
}

bool AtlasWebPage::javaScriptPrompt(const QUrl & /*securityOrigin*/, const QString &msg, const QString &defaultValue,
                                    QString *result)
{
    return show(Box::Prompt, msg, defaultValue, result);
}

bool AtlasWebPage::show(Box box, const QString &text, const QString &defaultValue, QString *result)
{
    if (boxesStopped()) {
        return false;
    }
    // The timer is invalid before the first box and after each load start, so either begins a new
    // row.
    if (!m_sinceLast.isValid() || m_sinceLast.hasExpired(kRowGapMs)) {
        m_inARow = 0;
    }
    ++m_inARow;
    QWidget *parent = QWebEngineView::forPage(this);
    const QString title = box == Box::Alert     ? u"Сообщение страницы"_s
                          : box == Box::Confirm ? u"Вопрос страницы"_s
                                                : u"Запрос страницы"_s;
    bool ok = false;
    // From the third box in a row a prompt becomes a message box too, because that one can carry
    // the check box. The reader can then no longer type, and OK hands back the default value.
    if (box == Box::Prompt && m_inARow <= kBoxesBeforeStop) {
        QInputDialog dialog(parent);
        dialog.setWindowTitle(title);
        dialog.setLabelText(text);
        dialog.setTextValue(defaultValue);
        dialog.setOkButtonText(u"ОК"_s);
        dialog.setCancelButtonText(u"Отмена"_s);
        ok = dialog.exec() == QDialog::Accepted;
        if (ok && result) {
            *result = dialog.textValue();
        }
    } else {
        QMessageBox dialog(QMessageBox::Information, title, text, QMessageBox::NoButton, parent);
        QPushButton *yes = dialog.addButton(u"ОК"_s, QMessageBox::AcceptRole);
        if (box != Box::Alert) {
            dialog.addButton(u"Отмена"_s, QMessageBox::RejectRole);
        }
        dialog.setDefaultButton(yes);
        auto *stop = new QCheckBox(u"Больше не показывать сообщений этой страницы"_s);
        if (m_inARow > kBoxesBeforeStop) {
            dialog.setCheckBox(stop);
        } else {
            // Only setCheckBox() gives the check box an owner, so an unused one is deleted here,
            // and the null pointer skips the test after exec().
            delete stop;
            stop = nullptr;
        }
        dialog.exec();
        ok = dialog.clickedButton() == static_cast<QAbstractButton *>(yes);
        if (stop && stop->isChecked()) {
            m_stopped.insert(pageOf(url()));
            // Ticking the check box turns even OK into a cancel, the answer later boxes will get,
            // and leaves `result` unwritten.
            ok = false;
        }
        if (ok && result) {
            *result = defaultValue;
        }
    }
    // Started after the box closes, so reading time does not count: a box left open for ten
    // seconds and followed by another half a second later is still the same row.
    m_sinceLast.start();
    return ok;
}

} // namespace tevrolan
