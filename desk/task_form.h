// TTaskForm: the task wizard, shown modally to add a task or change one.
// Created once at start-up and kept for the whole run.
//
// Threads: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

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
};

}  // namespace qv::desk
