// TMainForm: the main window of QVDesk. It holds the task list, the main and
// pop-up menus, the tool bar, the status bar and the pipe client through
// which every command goes to QVService, and it owns the open language file
// that every text of the program is read from.
//
// Every control is a public member named as its Qt object, so other windows
// and tests reach it by either. Handlers are public members named after the
// control and the event, each taking the sender.
//
// Threads: the user-interface thread only. Handlers that send a command may
// block that thread while the pipe client waits for a free pipe instance.
#pragma once

#include <QMainWindow>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desk/message_box.h"
#include "desk/service_reply.h"
#include "platform/config.h"

class QAction;
class QFrame;
class QLabel;
class QMenu;
class QMenuBar;
class QStatusBar;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace qv {
class ProfileIni;
class TQLPipeClient;
}

namespace qv::desk {

class TImageList;
struct WizardState;

struct MainFormOptions {
  // Folder of the program's own file, with its trailing '/'.
  std::string app_path;
  QvConfig config;
};

// Flags of the desktop's message boxes: failures and refusals, and the exit question.
inline constexpr unsigned kWarningMessage = kMbSystemModal | kMbIconWarning | kMbOk;    // 0x1030
inline constexpr unsigned kQuestionMessage = kMbSystemModal | kMbIconQuestion | kMbYesNo;  // 0x1024

class TMainForm : public QMainWindow {
  Q_OBJECT

 public:
  // Builds the controls, then runs FormCreate.
  explicit TMainForm(MainFormOptions options, QWidget* parent = nullptr);
  ~TMainForm() override;

  // Client area of the window (without the menu bar).
  static constexpr int kClientWidth = 592;
  static constexpr int kClientHeight = 382;
  // Column widths of the task list, left to right.
  static constexpr int kColumnWidths[5] = {24, 180, 150, 60, 150};

  // --- Components, from top to bottom.
  QFrame* CoolBar1;
  QToolBar* ToolBar1;
  QToolButton* ButtonAdd;
  QToolButton* ButtonRemove;
  QFrame* ToolButton2;  // separator
  QToolButton* ButtonStart;
  QToolButton* ButtonStop;
  QFrame* ToolButton5;  // separator
  QToolButton* ButtonProperties;
  QFrame* ToolButton7;  // separator
  QToolButton* ButtonHelp;
  QToolButton* ButtonAbout;
  QFrame* ToolButton11;  // separator
  QToolButton* ButtonRelease;
  QTreeWidget* ListView1;
  QStatusBar* StatusBar1;
  QLabel* StatusPanel0;  // the two panels of StatusBar1
  QLabel* StatusPanel1;
  QMenuBar* MainMenu1;
  QMenu* MenuTask;
  QAction* MAddTask;
  QAction* MRemoveTask;
  QAction* N1;
  QAction* MProperties;
  QAction* N4;
  QAction* MExit;
  QMenu* MenuControl;
  QAction* MStartTask;
  QAction* MStopTask;
  QMenu* MenuSetup;
  QMenu* MLanguages;  // its items MLanguage0, MLanguage1, ... are made by FormCreate
  QMenu* MenuHelp;
  QAction* MHelp;
  QAction* MAbout;
  QAction* N3;
  QAction* MRelease;
  QMenu* PopupMenu1;
  QAction* PopupStart;
  QAction* PopupStop;
  QAction* N5;
  QAction* PopupProperties;
  TImageList* ImageList1;  // tool-button pictures, in button order
  TImageList* ImageList2;  // task-row pictures: 0 active, 1 inactive
  TQLPipeClient* QLPipeClient1;

  // --- Own fields.
  std::string AppPath;           // folder of the program, with its trailing '/'
  std::string LanguageFileName;  // bare name of the current language file
  std::unique_ptr<ProfileIni> LanguageIni;  // the open language file; none before LoadLanguage
  std::string HomePageHex;       // the home page's address, enciphered as hex text

  const QvConfig& Config() const { return config_; }

  // Opens the current language file and applies its fonts and texts to the
  // four windows and the task list; ends with UpdateStatus.
  void LoadLanguage();
  // Re-evaluates the task menu items and rewrites the status-bar panels.
  void UpdateStatus();

  // A text of the open language file; empty when the file, section or key is
  // missing (also before the first LoadLanguage).
  QString LanguageText(std::string_view section, std::string_view key) const;
  // A message box with the text of [section] key and the caption [Common]
  // Message; returns the button pressed.
  int LanguageMessage(std::string_view section, std::string_view key, unsigned flags = kWarningMessage);
  // Hands a command to the pipe client; when no pipe instance takes it,
  // shows the message for a service that cannot be reached ([Strings] str001).
  // A rename goes with the name of the model it renames, taken now from the
  // model list, for its reply.
  void SendCommand(const std::string& command);

  // The picture of a task row: 0 active, 1 inactive (kept in the row).
  static int RowImageIndex(const QTreeWidgetItem* row);
  void SetRowImageIndex(QTreeWidgetItem* row, int index) const;

  // --- Handlers.
  void FormCreate(QObject* Sender);
  void FormActivate(QObject* Sender);
  void FormCloseQuery(QObject* Sender, bool& CanClose);
  void FormDestroy(QObject* Sender);
  void MAddTaskClick(QObject* Sender);
  void MRemoveTaskClick(QObject* Sender);
  void MPropertiesClick(QObject* Sender);
  void MStartTaskClick(QObject* Sender);
  void MStopTaskClick(QObject* Sender);
  void MExitClick(QObject* Sender);
  void MHelpClick(QObject* Sender);
  void MAboutClick(QObject* Sender);
  void MReleaseClick(QObject* Sender);
  void MLanguageClick(QObject* Sender);
  void ListView1Click(QObject* Sender);
  void ListView1DblClick(QObject* Sender);
  void PopupMenu1Popup(QObject* Sender);
  // strSent: the request that strRead answers; strNote: what SendCommand
  // kept with it (a rename's model).
  void QLPipeClient1EventClientReceive(TQLPipeClient* Sender, const std::string& strRead, const std::string& strSent,
                                       const std::string& strNote);

  // Whether the first activation's work (language, task list request) has run.
  bool FirstActivationDone() const { return activated_; }

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  void BuildMenus();
  void BuildToolBar();
  void BuildListView();
  void BuildStatusBar();
  void ConnectHandlers();
  // The language choice and the Languages submenu.
  void ChooseLanguage();
  // Step of LoadLanguage: the task rows' language texts anew.
  void RelabelRows();

  QvConfig config_;
  bool activated_ = false;
  bool shown_ = false;
  // Whether a GetAllTask reply has filled the task list (it has not when
  // the service was not running at the first activation).
  bool have_task_list_ = false;
  // Renames the service has done, for the next refill of the model list.
  std::vector<ModelRename> done_renames_;

  // --- Task rows and service replies.
  // The selected task row; none when no row is selected.
  QTreeWidgetItem* SelectedRow() const;
  // Appends a row built from one task line of the task-list reply.
  void RowFromTaskLine(const std::string& line);
  // Fills `row`, new or existing, from the task wizard's values.
  void RowFromWizard(QTreeWidgetItem* row, const WizardState& state);
  // The wizard's model list and combo box, and the router-model dialog's
  // list and edits while it shows, from the lines of a GetAllRouter reply.
  void RefreshRouterModels(const std::vector<std::string>& lines);
  // The open language file; an empty one before the first LoadLanguage.
  const ProfileIni& OpenLanguage() const;

  // Task commands: the index of the selected task row, -1 with none.
  int SelectedTaskIndex() const;

  // The home page's address: HomePageHex deciphered under [Desk]
  // HomePageKey; empty when the key or the hex text is not right.
  QString HomePageAddress() const;
};

}  // namespace qv::desk
