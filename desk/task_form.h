// TTaskForm: the task wizard, shown modally to add a task or change one.
// Seven pages without visible tabs, one at a time behind Back and Next:
//   0 the action; 1 the network device; 2 the serial device; 3 restart or
//   turn off the computer; 4 the period; 5 the time; 6 active and description.
// Next on the last page (Finish) closes the wizard with OK; Cancel and the
// title bar's close button close it with Cancel; Enter and Escape press no
// button. Every showing starts on page 0. The wizard shows no message of its
// own: missing input on pages 1 and 2 only keeps Next disabled.
//
// Created once at start-up and kept for the whole run; its controls keep
// their values between showings (the task commands set them before each).
//
// Threads: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

#include "desk/service_reply.h"
#include "desk/wizard_state.h"

class QCheckBox;
class QComboBox;
class QDateEdit;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;
class QStackedWidget;

namespace qv::desk {

class TUpDown;

// Modal results of the wizard's buttons and of ShowModal.
inline constexpr int kMrNone = 0;
inline constexpr int kMrOk = 1;
inline constexpr int kMrCancel = 2;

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

  static constexpr int kClientWidth = 409;
  static constexpr int kClientHeight = 284;
  static constexpr int kPageHeight = 233;
  static constexpr int kPages = 7;

  QString BackCaption;
  QString NextCaption;
  QString FinishCaption;
  QString RestartSuccessText;

  // The router-model lines of the last GetAllRouter reply, whole and still
  // escaped, in reply order; item i of ComboBoxRemote is the model of line i.
  std::vector<std::string> RouterList;

  // --- Controls, page by page; each is also the Qt object of its name.
  QStackedWidget* PageControl1;
  QWidget* TabSheet[kPages];  // TabSheet1 .. TabSheet7
  QGroupBox* GroupBox1;
  QRadioButton* RadioAction1;
  QRadioButton* RadioAction2;
  QRadioButton* RadioAction3;

  QGroupBox* GroupBox2;
  QLabel* LabelRemoteModel;
  QComboBox* ComboBoxRemote;
  QLabel* LabelRemoteAdd;  // a link: opens the router-model dialog
  QLabel* LabelRemoteAddress;
  QLineEdit* EditRemoteAddress;
  QLabel* LabelRemotePort;
  QLineEdit* EditRemotePort;
  QLabel* LabelRemoteUsername;
  QLineEdit* EditRemoteUsername;
  QLabel* LabelRemotePassword;
  QLineEdit* EditRemotePassword;
  QPushButton* ButtonRemoteRestart;

  QGroupBox* GroupBox3;
  QLabel* LabelLocalCom;
  QComboBox* ComboBoxLocalCOM;
  QLabel* LabelLocalBaudRate;
  QComboBox* ComboBoxLocalBaudRate;
  QLabel* LabelLocalByteSize;
  QComboBox* ComboBoxLocalByteSize;
  QLabel* LabelLocalParity;
  QComboBox* ComboBoxLocalParity;
  QLabel* LabelLocalStopBits;
  QComboBox* ComboBoxLocalStopBits;
  QLabel* LabelLocalCommands;
  QPlainTextEdit* MemoLocalCommands;
  QPushButton* ButtonLocalRestart;

  QGroupBox* GroupBox4;
  QRadioButton* RadioComputerRestart;
  QRadioButton* RadioComputerTurnoff;

  QGroupBox* GroupBox5;
  QRadioButton* RadioPeriodDay;
  QRadioButton* RadioPeriodWeek;
  QComboBox* ComboBoxPeriodWeek;
  QRadioButton* RadioPeriodMonth;
  QComboBox* ComboBoxPeriodMonth;
  QRadioButton* RadioPeriodDate;
  QDateEdit* DateTimePicker1;

  QGroupBox* GroupBox6;
  QLabel* LabelTime;
  QLineEdit* EditTimeHour;
  TUpDown* UpDownTimeHour;
  QLabel* Label3;
  QLineEdit* EditTimeMinute;
  TUpDown* UpDownTimeMinute;

  QGroupBox* GroupBox7;
  QCheckBox* CheckBoxActive;
  QLabel* LabelDescription;
  QLineEdit* EditDescription;

  QFrame* Bevel1;
  QPushButton* ButtonBack;
  QPushButton* ButtonNext;
  QPushButton* ButtonCancel;

  // What the controls hold now.
  WizardState State() const;
  // Sets every control from `state`. The model list shows the first item
  // whose text equals state.remote_model without regard to case when
  // `find_model`, else its first item; when none does, it shows no item and
  // State() gives state.remote_model until an item is chosen. The baud-rate
  // and byte-size lists show the item of their text, or their first.
  void SetControls(const WizardState& state, bool find_model);

  // Refills RouterList and the model list from the router-model lines of a
  // GetAllRouter reply, keeping the model chosen: its item by name (without
  // regard to case), or the item of its new name after `renames` (applied in
  // order). A task's model that the list lacks stays greyed, no item chosen.
  // Only a chosen model that is gone (or none chosen) gives the first item;
  // when a later refill's `renames` show it was renamed, not gone, and no
  // model was chosen in between, its new name is chosen.
  void FillModels(const std::vector<std::string>& lines, const std::vector<ModelRename>& renames);

  // Shows the wizard modally; kMrOk only through Finish, else kMrCancel.
  int ShowModal();
  // The page shown, 0 to 6.
  int PageIndex() const;
  // The modal result that Next gives when pressed now.
  int NextModalResult() const { return next_modal_result_; }

  // --- Handlers.
  void FormActivate(QObject* Sender);
  void UpdateWizard();
  void ButtonNextClick(QObject* Sender);
  void ButtonBackClick(QObject* Sender);
  // Key filters: a refused character is set to 0 and not typed.
  void EditRemotePortKeyPress(QObject* Sender, char& Key);
  void EditRemoteAddressKeyPress(QObject* Sender, char& Key);
  void EditRemoteAddressChange(QObject* Sender);
  void EditRemotePortChange(QObject* Sender);
  void EditRemoteUsernameChange(QObject* Sender);
  void EditRemotePasswordChange(QObject* Sender);
  void MemoLocalCommandsChange(QObject* Sender);
  void RadioPeriodDayClick(QObject* Sender);
  void RadioPeriodWeekClick(QObject* Sender);
  void RadioPeriodMonthClick(QObject* Sender);
  void RadioPeriodDateClick(QObject* Sender);
  void LabelRemoteAddClick(QObject* Sender);

  // The test restarts of Restart Now on the network and serial pages
  // (test_restart.cpp).
  void ButtonRemoteRestartClick(QObject* Sender);
  void ButtonLocalRestartClick(QObject* Sender);

 protected:
  void showEvent(QShowEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void BuildActionPage();
  void BuildRemotePage();
  void BuildLocalPage();
  void BuildComputerPage();
  void BuildPeriodPage();
  void BuildTimePage();
  void BuildActivePage();
  void BuildButtons();
  void ConnectHandlers();
  void ShowPage(int page);
  // Enables exactly the period control of the checked period radio.
  void EnablePeriodControls(bool week, bool month, bool date);

  int next_modal_result_ = kMrNone;
  // The task's model while the model list shows none of its items.
  std::string kept_model_;
  // The chosen model a refill lacked and replaced by the first item, until
  // the person chooses or a rename of it comes (FillModels).
  std::string lost_model_;
};

}  // namespace qv::desk
