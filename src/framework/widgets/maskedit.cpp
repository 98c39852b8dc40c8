#include "maskedit.h"

namespace adv {

TMaskEdit::TMaskEdit(QWidget* parent) : QLineEdit(parent) {}

} // namespace adv
