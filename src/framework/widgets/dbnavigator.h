#pragma once
// A small data-aware navigator: first, prior, next and last buttons over a data source,
// each enabled while the move it makes is possible from the current row.

#include "advsale_widgets_export.h"

#include "datasource.h"

#include <QWidget>

class QToolButton;

namespace adv {

class ADVSALE_WIDGETS_EXPORT TDBNavigator : public QWidget
{
    Q_OBJECT
public:
    enum Button { nbFirst, nbPrior, nbNext, nbLast };

    explicit TDBNavigator(QWidget* parent = nullptr, const QString& componentName = {});

    void setDataSource(DataSource* source);
    DataSource* dataSource() const { return m_link.source(); }
    QToolButton* button(Button which) const { return m_buttons[which]; }
    void click(Button which); // as a click on that button

private:
    void refresh();

    DataLink m_link;
    QToolButton* m_buttons[4] = {};
};

} // namespace adv
