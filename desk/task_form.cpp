#include "desk/task_form.h"

#include "desk/language_texts.h"

namespace qv::desk {

TTaskForm::TTaskForm(QWidget* parent) : QDialog(parent) {
  setObjectName(kTaskFormName);
  setModal(true);
}

}  // namespace qv::desk
