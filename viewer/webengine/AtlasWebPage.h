#pragma once

#include <QElapsedTimer>
#include <QSet>
#include <QUrl>
#include <QWebEnginePage>

namespace tevrolan {

// The web engine's page with the dialogs of its scripts in Russian. A page
// that calls alert() without end would hold the reader in front of box after
// box: from the third box in a row on, each offers to stop them, and once
// stopped the page's further boxes are answered as if cancelled, until
// another page is shown.
class AtlasWebPage final : public QWebEnginePage
{
    Q_OBJECT

public:
    // Boxes in a row before the next one offers to stop them.
    static constexpr int kBoxesBeforeStop = 2;

    explicit AtlasWebPage(QWebEngineProfile *profile, QObject *parent = nullptr);
    explicit AtlasWebPage(QObject *parent = nullptr);

    // Whether the boxes of the page on show were stopped.
    bool boxesStopped() const;

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;

private:
    enum class Box
    {
        Alert,
        Confirm,
        Prompt
    };
    void watchLoads();
    // The reader's answer: true for OK. Shows nothing once the page's boxes are stopped.
    bool show(Box box, const QString &text, const QString &defaultValue, QString *result);

    QSet<QUrl> m_stopped; // pages whose boxes the reader stopped
    int m_inARow = 0;
    QElapsedTimer m_sinceLast;
};

} // namespace tevrolan
