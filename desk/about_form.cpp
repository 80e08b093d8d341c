#include "desk/about_form.h"

#include "desk/language_texts.h"

namespace qv::desk {

TAboutForm::TAboutForm(QWidget* parent) : QDialog(parent) {
  setObjectName(kAboutFormName);
  setModal(true);
}

}  // namespace qv::desk
