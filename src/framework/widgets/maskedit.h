#pragma once
// A line edit whose typing follows an edit mask.

#include <QLineEdit>

namespace adv {

class TMaskEdit : public QLineEdit
{
    Q_OBJECT
public:
    explicit TMaskEdit(QWidget* parent = nullptr);
};

} // namespace adv
