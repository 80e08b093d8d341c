#include "desk/add_router_form.h"

#include "desk/language_texts.h"

namespace qv::desk {

TAddRouterForm::TAddRouterForm(QWidget* parent) : QDialog(parent) {
  setObjectName(kAddRouterFormName);
  setModal(true);
}

}  // namespace qv::desk
