// The four windows of QVDesk, created once in this order: the main window
// (the application's main window), the task wizard, the about box and the
// router-model dialog. Each window reaches the others through the globals
// below, which hold them while a DeskForms object lives.
//
// Threads: the user-interface thread only. One DeskForms at a time.
#pragma once

#include <memory>

#include "desk/main_form.h"

namespace qv::desk {

class TTaskForm;
class TAboutForm;
class TAddRouterForm;

extern TMainForm* MainForm;
extern TTaskForm* TaskForm;
extern TAboutForm* AboutForm;
extern TAddRouterForm* AddRouterForm;

class DeskForms {
 public:
  explicit DeskForms(MainFormOptions options);
  // Destroys the dialogs, then the main window, and clears the globals.
  ~DeskForms();
  DeskForms(const DeskForms&) = delete;
  DeskForms& operator=(const DeskForms&) = delete;

 private:
  std::unique_ptr<TMainForm> main_form_;
  std::unique_ptr<TTaskForm> task_form_;
  std::unique_ptr<TAboutForm> about_form_;
  std::unique_ptr<TAddRouterForm> add_router_form_;
};

}  // namespace qv::desk
