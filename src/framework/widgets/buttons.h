#pragma once
// Tool-bar buttons: the flat button with its two-image glyph and hint, and the lookup
// button that opens its data source as a pick list.

#include "advsale_widgets_export.h"

#include "datasource.h"

#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <functional>

namespace adv {

class DataSource;

class ADVSALE_WIDGETS_EXPORT TButtonFlat : public QToolButton
{
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget* parent, const QString& componentName, const QString& hint = {});

    QString Hint() const { return m_hint; }
    void setHint(const QString& hint); // shown as the tooltip
    // The two images of the glyph: normal and disabled (derived from normal when null).
    void setGlyph(const QPixmap& normal, const QPixmap& disabled = {});
    // One of the drawn glyphs by name (see glyphs.h).
    void setGlyphName(const QString& name);

    // Runs on click through the guard; replaces any previous handler.
    std::function<void(QObject* sender)> onClick;

protected:
    // The default click of a derived button; runs when no onClick is set.
    virtual void defaultClick() {}
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString m_hint;
};

class ADVSALE_WIDGETS_EXPORT TBtnPesquisa : public TButtonFlat
{
    Q_OBJECT
public:
    explicit TBtnPesquisa(QWidget* parent, const QString& componentName);

    QWidget* Associate() const { return m_associate; }
    void setAssociate(QWidget* control) { m_associate = control; }
    QString Title() const { return m_title; }
    void setTitle(const QString& title) { m_title = title; }
    DataSource* dataSource() const { return m_source; }
    void setDataSource(DataSource* source) { m_source = source; }
    QString EmptyError() const { return m_emptyError; }
    void setEmptyError(const QString& text) { m_emptyError = text; }

    // Before the list opens; setting the flag to false stops the search.
    std::function<void(QObject* sender, bool& proceed)> OnBeforePesq;
    // After a row was picked; the data source is on the picked row.
    std::function<void(QObject* sender)> OnAfterPesq;

    // The default click (also what a screen's own click handler may call).
    bool search();

protected:
    void defaultClick() override { search(); }

private:
    QPointer<QWidget> m_associate;
    QPointer<DataSource> m_source;
    QString m_title;
    QString m_emptyError;
};

} // namespace adv
