// TTaskForm: the task wizard, shown modally to add a task or change one.
// Created once at start-up and kept for the whole run.
//
// Threads: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

#include "desk/wizard_state.h"

class QComboBox;

namespace qv::desk {

class TTaskForm : public QDialog {
  Q_OBJECT
  // The language file's texts for the wizard's buttons and the test
  // restart's success message, stored when the language is applied.
  Q_PROPERTY(QString BackCaption MEMBER BackCaption)
  Q_PROPERTY(QString NextCaption MEMBER NextCaption)
  Q_PROPERTY(QString FinishCaption MEMBER FinishCaption)
  Q_PROPERTY(QString RestartSuccessText MEMBER RestartSuccessText)

 public:
  explicit TTaskForm(QWidget* parent = nullptr);

  QString BackCaption;
  QString NextCaption;
  QString FinishCaption;
  QString RestartSuccessText;

  // The router-model lines of the last GetAllRouter reply, whole and still
  // escaped, in reply order; item i of ComboBoxRemote is the model of line i.
  std::vector<std::string> RouterList;
  QComboBox* ComboBoxRemote;

  // What the controls hold now.
  WizardState State() const;
};

}  // namespace qv::desk
