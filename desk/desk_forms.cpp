/*
 * Creates the four windows with the main window first, so each dialog is parented to it, and
 * publishes each through its global as soon as it exists.
 */
#include "desk/desk_forms.h"

#include "desk/about_form.h"
#include "desk/add_router_form.h"
#include "desk/task_form.h"

namespace qv::desk {

TMainForm* MainForm = nullptr;
TTaskForm* TaskForm = nullptr;
TAboutForm* AboutForm = nullptr;
TAddRouterForm* AddRouterForm = nullptr;

DeskForms::DeskForms(MainFormOptions options) {
  main_form_ = std::make_unique<TMainForm>(std::move(options));
  MainForm = main_form_.get();
  task_form_ = std::make_unique<TTaskForm>(MainForm);
  TaskForm = task_form_.get();
  about_form_ = std::make_unique<TAboutForm>(MainForm);
  AboutForm = about_form_.get();
  add_router_form_ = std::make_unique<TAddRouterForm>(MainForm);
  AddRouterForm = add_router_form_.get();
}

// Reverse order: each global is cleared before its window is destroyed, and the dialogs go before
// the main window that is their parent.
DeskForms::~DeskForms() {
  AddRouterForm = nullptr;
  add_router_form_.reset();
  AboutForm = nullptr;
  about_form_.reset();
  TaskForm = nullptr;
  task_form_.reset();
  MainForm = nullptr;
  main_form_.reset();
}

}  // namespace qv::desk
