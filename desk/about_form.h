// TAboutForm: the about box, shown modally from the Help menu. Created once
// at start-up and kept for the whole run.
//
// Threads: the user-interface thread only.
#pragma once

#include <QDialog>

namespace qv::desk {

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);
};

}  // namespace qv::desk
