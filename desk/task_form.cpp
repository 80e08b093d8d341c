#include "desk/task_form.h"

#include <QComboBox>

#include "desk/language_texts.h"
#include "desk/test_restart.h"

namespace qv::desk {

TTaskForm::TTaskForm(QWidget* parent) : QDialog(parent), ComboBoxRemote(new QComboBox(this)) {
  setObjectName(kTaskFormName);
  setModal(true);
  ComboBoxRemote->setObjectName("ComboBoxRemote");
  ConnectTestRestarts(*this);
}

WizardState TTaskForm::State() const {
  WizardState state;
  state.remote_model = ComboBoxRemote->currentText().toStdString();
  return state;
}

}  // namespace qv::desk
