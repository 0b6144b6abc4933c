#include "viewer/FindBar.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

using namespace Qt::StringLiterals;

namespace tevrolan {

FindBar::FindBar(QWidget *parent)
    : QWidget(parent), m_edit(new QLineEdit(this)), m_next(new QPushButton(u"Далее"_s, this)),
      m_previous(new QPushButton(u"Назад"_s, this)), m_result(new QLabel(this))
{
    setObjectName(u"FindBar"_s);
    auto *label = new QLabel(u"Найти:"_s, this);
    label->setBuddy(m_edit);
    m_edit->setObjectName(u"FindText"_s);
    m_edit->setAccessibleName(u"Найти на странице"_s);
    m_edit->setClearButtonEnabled(true);
    m_next->setObjectName(u"FindNext"_s);
    m_next->setAccessibleName(u"Следующее совпадение"_s);
    m_previous->setObjectName(u"FindPrevious"_s);
    m_previous->setAccessibleName(u"Предыдущее совпадение"_s);
    m_result->setObjectName(u"FindResult"_s);
    m_result->setMinimumWidth(m_result->fontMetrics().horizontalAdvance(u"Совпадений: 0000"_s));
    for (QPushButton *button : {m_next, m_previous}) {
        // The focus stays in the text while the buttons step through the matches.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoDefault(false);
    }

    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(4, 2, 4, 2);
    row->addWidget(label);
    row->addWidget(m_edit, 1);
    row->addWidget(m_next);
    row->addWidget(m_previous);
    row->addWidget(m_result);

    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString &text) { Q_EMIT findRequested(text, false); });
    connect(m_edit, &QLineEdit::returnPressed, this, [this] { Q_EMIT findRequested(text(), false); });
    connect(m_next, &QPushButton::clicked, this, [this] { Q_EMIT findRequested(text(), false); });
    connect(m_previous, &QPushButton::clicked, this, [this] { Q_EMIT findRequested(text(), true); });

    auto *backward = new QAction(this);
    backward->setShortcuts(
        {QKeySequence(Qt::ShiftModifier | Qt::Key_Return), QKeySequence(Qt::ShiftModifier | Qt::Key_Enter)});
    backward->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    connect(backward, &QAction::triggered, this, [this] { Q_EMIT findRequested(text(), true); });
    addAction(backward);
}

QString FindBar::text() const
{
    return m_edit->text();
}

void FindBar::open()
{
    show();
    m_edit->setFocus(Qt::ShortcutFocusReason);
    m_edit->selectAll();
}

void FindBar::showResult(int matches, int current)
{
    m_result->setText(matches > 0 ? u"Совпадений: %1"_s.arg(matches) : u"Совпадений нет"_s);
    // A screen reader speaks what changes about the control in focus.
    m_edit->setAccessibleDescription(matches > 0 && current > 0 ? u"Совпадение %1 из %2"_s.arg(current).arg(matches)
                                                                : m_result->text());
}

void FindBar::clearResult()
{
    m_result->clear();
    m_edit->setAccessibleDescription(QString());
}

QString FindBar::resultText() const
{
    return m_result->text();
}

} // namespace tevrolan
