#include "desk/task_form.h"

#include <QComboBox>

#include "desk/language_texts.h"

namespace qv::desk {

TTaskForm::TTaskForm(QWidget* parent) : QDialog(parent), ComboBoxRemote(new QComboBox(this)) {
  setObjectName(kTaskFormName);
  setModal(true);
  ComboBoxRemote->setObjectName("ComboBoxRemote");
}

WizardState TTaskForm::State() const {
  WizardState state;
  state.remote_model = ComboBoxRemote->currentText().toStdString();
  return state;
}

}  // namespace qv::desk
