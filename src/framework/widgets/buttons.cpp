#include "buttons.h"

#include "adoibquery.h"
#include "clientdataset.h"
#include "datasource.h"
#include "errors.h"
#include "focusevents.h"
#include "glyphs.h"
#include "guard.h"
#include "lookups.h"
#include "routines.h"

#include <QApplication>
#include <QIcon>

namespace adv {

TButtonFlat::TButtonFlat(QWidget* parent, const QString& componentName, const QString& hint)
    : QToolButton(parent)
{
    setObjectName(componentName);
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus); // a tool button never takes the focus from the edit
    setIconSize(QSize(20, 20));
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setHint(hint);
    connectGuarded(this, &QToolButton::clicked, this, [this] {
        if (onClick)
            onClick(this);
        else
            defaultClick();
    });
}

void TButtonFlat::mousePressEvent(QMouseEvent* event)
{
    // The press has already given the focus to the first ancestor that takes a click (the
    // multi-document child window): it goes back to the control that had it, so that a
    // command clicked leaves the cursor where the person was working.
    QWidget* now = QApplication::focusWidget();
    if (now && now->isAncestorOf(this)) {
        QWidget* back = focusedControl(now);
        if (back && back->isVisible() && back->isEnabled())
            back->setFocus(Qt::OtherFocusReason);
    }
    QToolButton::mousePressEvent(event);
}

void TButtonFlat::setHint(const QString& hint)
{
    m_hint = hint;
    setToolTip(hint);
    setStatusTip(hint);
    if (icon().isNull())
        setText(hint);
}

void TButtonFlat::setGlyph(const QPixmap& normal, const QPixmap& disabled)
{
    QIcon icon;
    icon.addPixmap(normal, QIcon::Normal);
    icon.addPixmap(disabled.isNull() ? disabledPixmap(normal) : disabled, QIcon::Disabled);
    setIcon(icon);
}

void TButtonFlat::setGlyphName(const QString& name)
{
    setGlyph(glyphPixmap(name, iconSize().width()));
}

TBtnPesquisa::TBtnPesquisa(QWidget* parent, const QString& componentName)
    : TButtonFlat(parent, componentName, QCoreApplication::translate("buttons", "Pesquisar"))
{
    setIconSize(QSize(16, 16));
    setGlyphName(QStringLiteral("pesquisar"));
}

bool TBtnPesquisa::search()
{
    bool proceed = true;
    if (OnBeforePesq)
        OnBeforePesq(this, proceed);
    if (!proceed)
        return false;
    if (!m_source || !m_source->dataSet())
        throw Error(QStringLiteral("Pesquisa '%1' sem fonte de dados.").arg(objectName()));
    ClientDataSet* ds = m_source->dataSet();
    if (!ds->active()) {
        // A query's inner dataset is opened by running its query.
        if (auto* query = qobject_cast<TADOIBQuery*>(ds->parent()))
            query->Open();
        else
            ds->open();
    }
    if (ds->isEmpty())
        MensErro(m_emptyError, true);
    if (!Pesquisar(m_source, m_title, false, true))
        return false;
    if (OnAfterPesq)
        OnAfterPesq(this);
    return true;
}

} // namespace adv
