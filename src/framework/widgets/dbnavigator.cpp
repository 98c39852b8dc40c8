/*
 * Moves the cursor of the dataset behind a data source with a row of four tool buttons. Each
 * button leads to click(), which makes the move under runGuarded() and then calls refresh().
 * refresh() works out which buttons are enabled from the row number and the row count, and the
 * link is given the same method to call. click() in turn relies on the enabled state that
 * refresh() left behind.
 */
#include "dbnavigator.h"

#include "datasource.h"
#include "guard.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QStyle>
#include <QToolButton>

namespace adv {

TDBNavigator::TDBNavigator(QWidget* parent, const QString& componentName) : QWidget(parent)
{
    if (!componentName.isEmpty())
        setObjectName(componentName);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(1);
    struct Def
    {
        const char* name;
        const char* hint;
        QStyle::StandardPixmap icon;
    };
    const Def defs[] = {
        {"nbFirst", QT_TRANSLATE_NOOP("dbnavigator", "Primeiro"), QStyle::SP_MediaSkipBackward},
        {"nbPrior", QT_TRANSLATE_NOOP("dbnavigator", "Anterior"), QStyle::SP_MediaSeekBackward},
        {"nbNext", QT_TRANSLATE_NOOP("dbnavigator", "Próximo"), QStyle::SP_MediaSeekForward},
        {"nbLast", QT_TRANSLATE_NOOP("dbnavigator", "Último"), QStyle::SP_MediaSkipForward}};
    // The loop index is cast to Button and indexes m_buttons, so the entries of defs must keep the
    // order of the enum.
    for (int i = 0; i < 4; ++i) {
        auto* b = new QToolButton(this);
        b->setObjectName(QString::fromLatin1(defs[i].name));
        b->setToolTip(QCoreApplication::translate("dbnavigator", defs[i].hint));
        b->setIcon(style()->standardIcon(defs[i].icon));
        b->setAutoRaise(true);
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QToolButton::clicked, this, [this, i] { click(Button(i)); });
        layout->addWidget(b);
        m_buttons[i] = b;
    }
    refresh();
}

void TDBNavigator::setDataSource(DataSource* source)
{
    m_link.link(source, this, &TDBNavigator::refresh);
    refresh();
}

void TDBNavigator::click(Button which)
{
    ClientDataSet* ds = m_link.dataSet();
    // The button's enabled state is the range check, so a call from code cannot go past the first
    // or last row either.
    if (!ds || !ds->active() || !m_buttons[which]->isEnabled() || !isEnabled())
        return;
    runGuarded([ds, which] {
        switch (which) {
        case nbFirst:
            ds->first();
            break;
        case nbPrior:
            ds->prior();
            break;
        case nbNext:
            ds->next();
            break;
        case nbLast:
            ds->last();
            break;
        }
    });
    refresh();
}

void TDBNavigator::refresh()
{
    const ClientDataSet* ds = m_link.dataSet();
    const bool active = ds && ds->active() && !ds->isEmpty();
    const int row = active ? ds->recNo() : 0;
    const int count = active ? ds->recordCount() : 0;
    // Row numbers start at 1: on row 3 of 3 only first and prior are enabled, on row 1 of 1 none
    // is.
    m_buttons[nbFirst]->setEnabled(active && row > 1);
    m_buttons[nbPrior]->setEnabled(active && row > 1);
    m_buttons[nbNext]->setEnabled(active && row < count);
    m_buttons[nbLast]->setEnabled(active && row < count);
}

} // namespace adv
