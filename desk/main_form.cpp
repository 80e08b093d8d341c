/*
 * Builds and runs the main window. The constructor makes the menus, a tool bar of eight picture
 * buttons, the task list and the status bar, and wires menu items, tool buttons and pop-up items
 * to one handler per command. It then calls FormCreate, which lists the language files. On the
 * first activation, LoadLanguage applies the language table to the four windows and GetAllTask is
 * sent. Task changes go out as pipe commands, and rows change only when the reply comes back, as
 * PlanReply decides. UpdateStatus keeps the menu items and status panels in step with the
 * selection and the row pictures.
 */
#include "desk/main_form.h"

#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStyleOptionToolButton>
#include <QStylePainter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <functional>

#include "components/des_encrypt.h"
#include "components/pipe_client.h"
#include "components/record_line.h"
#include "components/text_utils.h"
#include "desk/about_form.h"
#include "desk/add_router_form.h"
#include "desk/desk_forms.h"
#include "desk/image_list.h"
#include "desk/language_files.h"
#include "desk/language_texts.h"
#include "desk/service_reply.h"
#include "desk/shell_execute.h"
#include "desk/task_command.h"
#include "desk/task_form.h"
#include "desk/task_row.h"
#include "desk/utf8_text.h"
#include "desk/wizard_state.h"
#include "platform/profile_ini.h"
#include "platform/user_language.h"

namespace qv::desk {
namespace {

// The home page's address, https://quorvane.example/, enciphered under the
// default home-page key ([Desk] HomePageKey).
constexpr const char* kHomePageHex = "456BE301DF3C47FE9016FF82141D80E8CB08EEF07B948163FF20324E449BD486";

constexpr const char* kPipeName = "Quorvane";
// Each window holds the language file's character-set number under this property name. The
// constructor sets the default on the main window, and LoadLanguage overwrites it on every window
// that exists.
constexpr const char* kCharSetProperty = "CharSet";
// ChooseLanguage sets this property to 1 on each language menu item.
constexpr const char* kGroupIndexProperty = "GroupIndex";


// The control of a window by object name (the window itself for its own
// name), not looking into the other windows it parents.
QObject* FindControl(QObject* window, const QString& name) {
  // Direct children are searched before any deeper level, so a direct child wins over a deeper
  // control with the same name.
  if (window->objectName() == name) return window;
  for (QObject* child : window->children()) {
    if (child->objectName() == name) return child;
  }
  for (QObject* child : window->children()) {
    // A QDialog child is skipped, so a control inside such a dialog, such as another window's
    // ButtonAdd, is never found for this window.
    if (qobject_cast<QDialog*>(child) != nullptr) continue;
    if (QObject* found = FindControl(child, name); found != nullptr && found != child) return found;
  }
  return nullptr;
}

// A tool button that shows its 32 x 32 picture at the top and its caption
// right under it, in the window's font, inside its fixed 69 x 52 pixels.
class TToolButton : public QToolButton {
 public:
  using QToolButton::QToolButton;

 protected:
  // With a 32-pixel picture on a 69 x 52 button, the picture sits at x = (69 - 32) / 2 = 18, y =
  // 3, with its bottom at 34. The caption then starts at y = 36 with height 52 - 34 - 2 = 16,
  // elided to 69 pixels. When the button is pressed, both move one pixel right and down.
  void paintEvent(QPaintEvent*) override {
    QStylePainter painter(this);
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The panel only where the style shows one: under the mouse or pressed.
    if (isEnabled() && (option.state & (QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_On))) {
      painter.drawPrimitive(QStyle::PE_PanelButtonTool, option);
    }
    const int shift = isDown() ? 1 : 0;
    const QRect picture(QPoint((width() - iconSize().width()) / 2 + shift, 3 + shift), iconSize());
    icon().paint(&painter, picture, Qt::AlignCenter, isEnabled() ? QIcon::Normal : QIcon::Disabled);
    const QRect caption(shift, picture.bottom() + 2, width(), height() - picture.bottom() - 2);
    painter.drawItemText(caption, Qt::AlignHCenter | Qt::AlignTop | Qt::TextShowMnemonic, palette(), isEnabled(),
                         fontMetrics().elidedText(text(), Qt::ElideRight, caption.width()), QPalette::ButtonText);
  }
};

// The task list. A click reaches its owner after the list has handled the
// release: a click beside the rows clears the selection only then.
class TTaskList : public QTreeWidget {
 public:
  // The callback is stored and run after every left-button release, whether or not the selection
  // moved.
  TTaskList(QWidget* parent, std::function<void()> on_click) : QTreeWidget(parent), on_click_(std::move(on_click)) {}

 protected:
  void mousePressEvent(QMouseEvent* e) override {
    QTreeWidget::mousePressEvent(e);
    // A right-click beside the rows selects none of them, as a left click
    // does: the pop-up menu then offers nothing for a row not pointed at.
    if (e->button() == Qt::RightButton && itemAt(e->position().toPoint()) == nullptr) clearSelection();
  }
  // The base handler runs first, so the callback sees the selection as the release left it. Other
  // buttons do not trigger the callback, but a selection change still updates through the
  // selectionChanged connection.
  void mouseReleaseEvent(QMouseEvent* e) override {
    QTreeWidget::mouseReleaseEvent(e);
    if (e->button() == Qt::LeftButton) on_click_();
  }

 private:
  std::function<void()> on_click_;
};

// QMenu is tested before the window case: a popup menu is itself a window, so without the first
// branch its title would never be set. A target of none of these kinds, such as a combo box, is
// left unchanged.
void SetCaption(QObject* target, const QString& text) {
  if (auto* menu = qobject_cast<QMenu*>(target)) {
    menu->setTitle(text);
  } else if (auto* action = qobject_cast<QAction*>(target)) {
    action->setText(text);
  } else if (auto* button = qobject_cast<QAbstractButton*>(target)) {
    button->setText(text);
  } else if (auto* label = qobject_cast<QLabel*>(target)) {
    label->setText(text);
  } else if (auto* group = qobject_cast<QGroupBox*>(target)) {
    group->setTitle(text);
  } else if (auto* widget = qobject_cast<QWidget*>(target); widget != nullptr && widget->isWindow()) {
    widget->setWindowTitle(text);
  }
}

// A tooltip is set only on actions and widgets; any other object is passed over.
void SetHint(QObject* target, const QString& text) {
  if (auto* action = qobject_cast<QAction*>(target)) {
    action->setToolTip(text);
  } else if (auto* widget = qobject_cast<QWidget*>(target)) {
    widget->setToolTip(text);
  }
}

// A field row targets the window itself and stores the text as a property named row.object. Every
// other row looks up its control, and a missing control drops the row.
void ApplyText(const LanguageTextRow& row, const ProfileIni& ini, QObject* window, int year) {
  QObject* target = row.use == TextUse::kField ? window : FindControl(window, QString::fromLatin1(row.object));
  if (target == nullptr) return;
  // A key missing from the file reads as "", so the control is blanked rather than keeping its old
  // text. LabelTime would then show just ":".
  const auto read = [&ini, &row](const std::string& key) { return FromUtf8(ini.ReadString(row.section, key, "")); };
  switch (row.use) {
    case TextUse::kCaption:
      SetCaption(target, QString::fromUtf8(row.before) + read(row.key) + QString::fromUtf8(row.after));
      break;
    case TextUse::kHint:
      SetHint(target, read(row.key));
      break;
    case TextUse::kCaptionHint:
      // CaptionToHint works on the bytes as read, and only its result is converted from UTF-8.
      SetHint(target, FromUtf8(CaptionToHint(ini.ReadString(row.section, row.key, ""))));
      break;
    case TextUse::kColumn:
      if (auto* list = qobject_cast<QTreeWidget*>(target)) list->headerItem()->setText(row.index, read(row.key));
      break;
    case TextUse::kItems:
      if (auto* combo = qobject_cast<QComboBox*>(target)) {
        combo->clear();
        combo->clearEditText();
        // The numbered keys are row.index through row.index + row.count - 1. Index 1 with count 5
        // reads Parity1 to Parity5.
        for (int i = row.index; i < row.index + row.count; ++i) combo->addItem(read(row.key + std::to_string(i)));
        // Leaves the combo box with no item chosen.
        combo->setCurrentIndex(-1);
      }
      break;
    case TextUse::kField:
      target->setProperty(row.object, read(row.key));
      break;
    case TextUse::kCopyright:
      SetCaption(target, FromUtf8(ReplaceFirstYear(ini.ReadString(row.section, row.key, ""), year)));
      break;
  }
}

}  // namespace

// The construction order matters. The image lists come before the tool bar and the task list,
// which take pictures and an icon size from them. The pipe client is made from config_ after the
// member initialiser has filled it.
TMainForm::TMainForm(MainFormOptions options, QWidget* parent)
    : QMainWindow(parent), config_(std::move(options.config)) {
  setObjectName(kMainFormName);
  setWindowTitle("Quorvane");
  setFont(QFont(kDefaultFontName, kDefaultFontSize));
  setProperty(kCharSetProperty, kDefaultCharSet);

  ImageList1 = new TImageList(QSize(32, 32), DrawToolPictures(), this);
  ImageList1->setObjectName("ImageList1");
  ImageList2 = new TImageList(QSize(16, 16), DrawRowPictures(), this);
  ImageList2->setObjectName("ImageList2");
  QLPipeClient1 = new TQLPipeClient(config_, this);
  QLPipeClient1->setObjectName("QLPipeClient1");
  QLPipeClient1->SetPipeName(kPipeName);

  // The menus must exist before the resize below, which adds the menu bar's height to the client
  // size.
  BuildMenus();
  auto* client = new QWidget(this);
  client->setObjectName("ClientArea");
  auto* layout = new QVBoxLayout(client);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  CoolBar1 = new QFrame(client);
  CoolBar1->setObjectName("CoolBar1");
  CoolBar1->setFrameShape(QFrame::StyledPanel);
  CoolBar1->setFrameShadow(QFrame::Raised);
  CoolBar1->setFixedHeight(55);
  BuildToolBar();
  layout->addWidget(CoolBar1);
  BuildListView();
  layout->addWidget(ListView1, 1);
  setCentralWidget(client);
  BuildStatusBar();
  // Runs last because it connects signals of widgets that every Build step made, including the
  // task list's selection model.
  ConnectHandlers();

  resize(kClientWidth, kClientHeight + MainMenu1->sizeHint().height());

  AppPath = options.app_path;
  // Adds a trailing "/" so that later joins such as AppPath + "Help.chm" form a path: "app"
  // becomes "app/".
  if (!AppPath.empty() && AppPath.back() != '/') AppPath += '/';
  // FormCreate errors are shown in a message box instead of leaving the constructor, so the window
  // is still built when listing the language files fails.
  try {
    FormCreate(this);
  } catch (const std::exception& error) {
    ShowException(&error);
  } catch (...) {
    ShowException(nullptr);
  }
}

// Releases the language file through the same handler a close path would use.
TMainForm::~TMainForm() { FormDestroy(this); }

// Items and separators are parented to the window, not to their menu, so FindControl finds them
// among the window's direct children. Each menu's own action is named after it with "Item"
// appended. PopupMenu1 never joins the menu bar and opens only from the task list's context-menu
// request.
void TMainForm::BuildMenus() {
  MainMenu1 = new QMenuBar(this);
  MainMenu1->setObjectName("MainMenu1");
  // Keeps the menu bar inside the window, whose height the constructor's resize counts.
  MainMenu1->setNativeMenuBar(false);
  setMenuBar(MainMenu1);

  const auto menu = [](QWidget* owner, const char* name, const char* caption) {
    auto* m = new QMenu(QString::fromUtf8(caption), owner);
    m->setObjectName(name);
    m->menuAction()->setObjectName(QString::fromLatin1(name) + "Item");
    return m;
  };
  const auto item = [this](QMenu* owner, const char* name, const char* caption) {
    auto* a = new QAction(QString::fromUtf8(caption), this);
    a->setObjectName(name);
    owner->addAction(a);
    return a;
  };
  const auto separator = [this](QMenu* owner, const char* name) {
    auto* a = new QAction(this);
    a->setObjectName(name);
    a->setSeparator(true);
    owner->addAction(a);
    return a;
  };

  MenuTask = menu(MainMenu1, "MenuTask", "&Task");
  MAddTask = item(MenuTask, "MAddTask", "&Add Task");
  MRemoveTask = item(MenuTask, "MRemoveTask", "&Remove Task");
  N1 = separator(MenuTask, "N1");
  MProperties = item(MenuTask, "MProperties", "&Properties");
  N4 = separator(MenuTask, "N4");
  MExit = item(MenuTask, "MExit", "&Exit");
  MainMenu1->addMenu(MenuTask);

  MenuControl = menu(MainMenu1, "MenuControl", "&Control");
  MStartTask = item(MenuControl, "MStartTask", "&Start Task");
  MStopTask = item(MenuControl, "MStopTask", "S&top Task");
  MainMenu1->addMenu(MenuControl);

  MenuSetup = menu(MainMenu1, "MenuSetup", "&Setup");
  MLanguages = menu(MenuSetup, "MLanguages", "&Languages");
  MenuSetup->addMenu(MLanguages);
  MainMenu1->addMenu(MenuSetup);

  MenuHelp = menu(MainMenu1, "MenuHelp", "&Help");
  MHelp = item(MenuHelp, "MHelp", "&Help");
  MAbout = item(MenuHelp, "MAbout", "&About");
  N3 = separator(MenuHelp, "N3");
  MRelease = item(MenuHelp, "MRelease", "&New Release");
  MainMenu1->addMenu(MenuHelp);

  PopupMenu1 = menu(this, "PopupMenu1", "");
  PopupStart = item(PopupMenu1, "PopupStart", "Start");
  PopupStop = item(PopupMenu1, "PopupStop", "Stop");
  N5 = separator(PopupMenu1, "N5");
  PopupProperties = item(PopupMenu1, "PopupProperties", "Properties");
}

void TMainForm::BuildToolBar() {
  auto* layout = new QVBoxLayout(CoolBar1);
  layout->setContentsMargins(1, 1, 1, 1);
  ToolBar1 = new QToolBar(CoolBar1);
  ToolBar1->setObjectName("ToolBar1");
  // The buttons sit side by side without gaps: eight buttons and four
  // separators fill the window's width.
  ToolBar1->layout()->setSpacing(0);
  ToolBar1->layout()->setContentsMargins(0, 0, 0, 0);
  ToolBar1->setMovable(false);
  ToolBar1->setFloatable(false);
  ToolBar1->setIconSize(QSize(32, 32));
  ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  layout->addWidget(ToolBar1);

  // Each button takes the next picture of ImageList1 in creation order, from Add at 0 to New
  // Release at 7, while separators take none. The row spans 8 × 69 + 4 × 8 = 584 pixels.
  int picture = 0;
  const auto button = [this, &picture](const char* name, const char* caption) {
    auto* b = new TToolButton(ToolBar1);
    b->setObjectName(name);
    b->setText(QString::fromUtf8(caption));
    b->setIcon(ImageList1->Icon(picture++));
    b->setIconSize(QSize(32, 32));
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setAutoRaise(true);
    b->setFixedSize(69, 52);
    // A click on a button leaves the keyboard focus where it was, for example on the task list.
    b->setFocusPolicy(Qt::NoFocus);
    ToolBar1->addWidget(b);
    return b;
  };
  const auto separator = [this](const char* name) {
    auto* s = new QFrame(ToolBar1);
    s->setObjectName(name);
    s->setFrameShape(QFrame::VLine);
    s->setFrameShadow(QFrame::Sunken);
    s->setFixedSize(8, 44);
    ToolBar1->addWidget(s);
    return s;
  };
  ButtonAdd = button("ButtonAdd", "Add");
  ButtonRemove = button("ButtonRemove", "Remove");
  ToolButton2 = separator("ToolButton2");
  ButtonStart = button("ButtonStart", "Start");
  ButtonStop = button("ButtonStop", "Stop");
  ToolButton5 = separator("ToolButton5");
  ButtonProperties = button("ButtonProperties", "Properties");
  ToolButton7 = separator("ToolButton7");
  ButtonHelp = button("ButtonHelp", "Help");
  ButtonAbout = button("ButtonAbout", "About");
  ToolButton11 = separator("ToolButton11");
  ButtonRelease = button("ButtonRelease", "New Release");
}

// Column 0 has no title and holds the row picture; the language rows title columns 1 to 4. Single
// selection means SelectedRow has at most one row to return. The viewport filter lets eventFilter
// see double clicks.
void TMainForm::BuildListView() {
  // The lambda reads ListView1 when a click comes, by which time the member has been assigned.
  ListView1 = new TTaskList(this, [this] { ListView1Click(ListView1); });
  ListView1->setObjectName("ListView1");
  ListView1->setColumnCount(5);
  ListView1->setHeaderLabels({"", "Action", "Period", "Time", "Description"});
  ListView1->header()->setStretchLastSection(false);
  ListView1->header()->setSectionsMovable(false);
  ListView1->header()->setMinimumSectionSize(16);
  for (int i = 0; i < 5; ++i) ListView1->setColumnWidth(i, kColumnWidths[i]);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setAllColumnsShowFocus(true);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListView1->setIconSize(ImageList2->Size());
  ListView1->setContextMenuPolicy(Qt::CustomContextMenu);
  // The selected row stays highlighted while another control has the focus.
  QPalette palette = ListView1->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  ListView1->setPalette(palette);
  ListView1->viewport()->installEventFilter(this);
}

// Two fixed 200-pixel panels: UpdateStatus writes the task count into the first and the active
// count into the second.
void TMainForm::BuildStatusBar() {
  StatusBar1 = new QStatusBar(this);
  StatusBar1->setObjectName("StatusBar1");
  const auto panel = [this](const char* name) {
    auto* label = new QLabel(StatusBar1);
    label->setObjectName(name);
    label->setFixedWidth(200);
    StatusBar1->addWidget(label);
    return label;
  };
  StatusPanel0 = panel("StatusPanel0");
  StatusPanel1 = panel("StatusPanel1");
  setStatusBar(StatusBar1);
}

// Each connection passes its own action or button as the handler's Sender. One handler serves the
// menu item, the tool button and, where there is one, the pop-up item of the same command.
void TMainForm::ConnectHandlers() {
  using Handler = void (TMainForm::*)(QObject*);
  const auto on_action = [this](QAction* action, Handler handler) {
    connect(action, &QAction::triggered, this, [this, action, handler] { (this->*handler)(action); });
  };
  const auto on_button = [this](QToolButton* button, Handler handler) {
    connect(button, &QToolButton::clicked, this, [this, button, handler] { (this->*handler)(button); });
  };
  on_action(MAddTask, &TMainForm::MAddTaskClick);
  on_button(ButtonAdd, &TMainForm::MAddTaskClick);
  on_action(MRemoveTask, &TMainForm::MRemoveTaskClick);
  on_button(ButtonRemove, &TMainForm::MRemoveTaskClick);
  on_action(MProperties, &TMainForm::MPropertiesClick);
  on_button(ButtonProperties, &TMainForm::MPropertiesClick);
  on_action(PopupProperties, &TMainForm::MPropertiesClick);
  on_action(MStartTask, &TMainForm::MStartTaskClick);
  on_button(ButtonStart, &TMainForm::MStartTaskClick);
  on_action(PopupStart, &TMainForm::MStartTaskClick);
  on_action(MStopTask, &TMainForm::MStopTaskClick);
  on_button(ButtonStop, &TMainForm::MStopTaskClick);
  on_action(PopupStop, &TMainForm::MStopTaskClick);
  on_action(MExit, &TMainForm::MExitClick);
  on_action(MHelp, &TMainForm::MHelpClick);
  on_button(ButtonHelp, &TMainForm::MHelpClick);
  on_action(MAbout, &TMainForm::MAboutClick);
  on_button(ButtonAbout, &TMainForm::MAboutClick);
  on_action(MRelease, &TMainForm::MReleaseClick);
  on_button(ButtonRelease, &TMainForm::MReleaseClick);

  // The menu items and the status bar follow the selection however it
  // moves: a click, the keyboard, a row taken away.
  connect(ListView1->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateStatus(); });
  // The pop-up's items are enabled from the current selection just before it shows.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] { PopupMenu1Popup(PopupMenu1); });
  // The request position is in viewport coordinates for a scroll area, so it is mapped from the
  // viewport to the screen.
  connect(ListView1, &QWidget::customContextMenuRequested, this,
          [this](const QPoint& at) { PopupMenu1->popup(ListView1->viewport()->mapToGlobal(at)); });
  QLPipeClient1->SetOnEventClientReceive(
      [this](TQLPipeClient* sender, const std::string& text, const std::string& request, const std::string& note) {
        QLPipeClient1EventClientReceive(sender, text, request, note);
      });
}

// The event is never consumed here. The base call returns without stopping it, so the list still
// handles the double click after the handler has run.
bool TMainForm::eventFilter(QObject* watched, QEvent* e) {
  // A double click reaches its handler after the first click has moved the
  // selection.
  if (watched == ListView1->viewport() && e->type() == QEvent::MouseButtonDblClick &&
      static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
    ListView1DblClick(ListView1);
  }
  return QMainWindow::eventFilter(watched, e);
}

// The base handling runs first, and its result is returned unchanged. FormActivate then runs on
// each activation but does its work only the first time.
bool TMainForm::event(QEvent* e) {
  const bool handled = QMainWindow::event(e);
  if (e->type() == QEvent::WindowActivate) FormActivate(this);
  return handled;
}

// The window is centred in the available area of its screen on the first show only; later shows
// keep wherever the window was left.
void TMainForm::showEvent(QShowEvent* e) {
  if (!shown_) {
    shown_ = true;
    if (const QScreen* desktop = screen()) {
      QRect frame = frameGeometry();
      frame.moveCenter(desktop->availableGeometry().center());
      move(frame.topLeft());
    }
  }
  QMainWindow::showEvent(e);
}

// The close goes ahead unless FormCloseQuery sets CanClose to false.
void TMainForm::closeEvent(QCloseEvent* e) {
  bool can_close = true;
  FormCloseQuery(this, can_close);
  e->setAccepted(can_close);
}

// Until LoadLanguage has opened a file, every text is empty.
QString TMainForm::LanguageText(std::string_view section, std::string_view key) const {
  return LanguageIni ? FromUtf8(LanguageIni->ReadString(section, key, "")) : QString();
}

// The title comes from Common/Message. The result is whatever the message box returns, compared by
// callers with values such as kIdYes.
int TMainForm::LanguageMessage(std::string_view section, std::string_view key, unsigned flags) {
  return MessageBox(LanguageText(section, key), LanguageText("Common", "Message"), flags);
}

int TMainForm::RowImageIndex(const QTreeWidgetItem* row) { return TaskRowImage(row); }

void TMainForm::SetRowImageIndex(QTreeWidgetItem* row, int index) const {
  SetTaskRowImage(row, index, ImageList2->Icon(index));
}

// --- The window's own events.

void TMainForm::FormCreate(QObject* /*Sender*/) {
  // With no file loaded, LanguageText returns empty strings until the first activation runs
  // LoadLanguage.
  LanguageIni.reset();
  ChooseLanguage();
  // Only the enciphered form is stored; HomePageAddress deciphers it with the configured key at
  // each use.
  HomePageHex = kHomePageHex;
}

// The chosen file comes from the registry file or from the user's language ID. One checkable item,
// MLanguage0, MLanguage1 and so on, is added per file in the languages folder, ticked when its
// name matches the chosen file ignoring case.
void TMainForm::ChooseLanguage() {
  LanguageFileName = ChooseLanguageFile(config_.registry_file, GetUserDefaultLangID());
  const std::string folder = AppPath + kLanguagesFolder;
  const std::vector<std::string> names = ListLanguageFiles(folder);
  for (std::size_t i = 0; i < names.size(); ++i) {
    auto* item = new QAction(FromUtf8(LanguageDisplayName(folder, names[i])), MLanguages);
    item->setObjectName(QString("MLanguage%1").arg(i));
    connect(item, &QAction::triggered, this, [this, item] { MLanguageClick(item); });
    MLanguages->addAction(item);
    item->setProperty(kGroupIndexProperty, 1);
    item->setCheckable(true);
    item->setChecked(SameTextIgnoreCase(names[i], LanguageFileName));
  }
}

void TMainForm::FormActivate(QObject* /*Sender*/) {
  // Showing a dialog or a message box, or coming back from another program,
  // activates the window again: the work is done once per run.
  if (activated_) return;
  activated_ = true;
  // The language is loaded before GetAllTask is sent, so the rows built from the reply take their
  // texts from the loaded file.
  LoadLanguage();
  SendCommand("GetAllTask");
}

void TMainForm::FormCloseQuery(QObject* /*Sender*/, bool& CanClose) {
  // An empty list, or one with no row showing picture 0, closes without asking. The first row with
  // picture 0 brings up one question, and only Yes lets the window close.
  CanClose = true;
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    if (RowImageIndex(ListView1->topLevelItem(i)) == 0) {
      CanClose = LanguageMessage("Strings", "str002", kQuestionMessage) == kIdYes;
      return;
    }
  }
}

void TMainForm::FormDestroy(QObject* /*Sender*/) { LanguageIni.reset(); }

void TMainForm::MExitClick(QObject* /*Sender*/) { close(); }

// --- Language.

void TMainForm::MLanguageClick(QObject* Sender) {
  // Items are ticked by caption, and the caption is mapped back to a file name. If no file has
  // that display name, the loaded language stays as it is.
  auto* clicked = qobject_cast<QAction*>(Sender);
  if (clicked == nullptr) return;
  const QString caption = clicked->text();
  for (QAction* item : MLanguages->actions()) item->setChecked(item->text() == caption);
  const std::optional<std::string> chosen =
      FindLanguageByName(AppPath + kLanguagesFolder, Utf8(caption));
  if (!chosen) return;
  // Not stored when the registry file cannot be written; the choice still
  // holds for this run.
  StoreLanguageFile(config_.registry_file, *chosen);
  LanguageFileName = *chosen;
  LoadLanguage();
}

void TMainForm::LoadLanguage() {
  // An empty file name still produces a ProfileIni, made from an empty path.
  const std::string path =
      LanguageFileName.empty() ? std::string() : LanguageFilePath(AppPath + kLanguagesFolder, LanguageFileName);
  LanguageIni = std::make_unique<ProfileIni>(path);

  // Windows that do not exist yet are skipped in every pass below, and rows for them are passed
  // over.
  QWidget* const windows[] = {this, TaskForm, AddRouterForm, AboutForm};
  const LanguageFont font = ReadLanguageFont(*LanguageIni);
  for (QWidget* window : windows) {
    if (window == nullptr) continue;
    QFont f = window->font();
    f.setFamily(FromUtf8(font.name));
    window->setFont(f);
  }
  for (QWidget* window : windows) {
    if (window == nullptr) continue;
    QFont f = window->font();
    // A positive size is in points, a negative one in pixels (-12 gives 12 px), and 0 keeps the
    // window's current size.
    if (font.size > 0) {
      f.setPointSize(font.size);
    } else if (font.size < 0) {
      f.setPixelSize(-font.size);  // a negative size is a height in pixels
    }
    window->setFont(f);
  }
  for (QWidget* window : windows) {
    if (window != nullptr) window->setProperty(kCharSetProperty, font.char_set);
  }

  const int year = QDate::currentDate().year();
  for (const LanguageTextRow& row : LanguageTextTable()) {
    QObject* window = nullptr;
    for (QWidget* w : windows) {
      if (w != nullptr && w->objectName() == QLatin1String(row.window)) window = w;
    }
    if (window != nullptr) ApplyText(row, *LanguageIni, window, year);
  }
  // Rows and status texts are rewritten last, as they read from the file just loaded.
  RelabelRows();
  UpdateStatus();
}

// Columns 0 and 1 are rebuilt from the raw values kept in sub-items 4 to 8. The action text comes
// from sub-item 4 and the period text from 5 to 8, so a change of language needs nothing from the
// service.
void TMainForm::RelabelRows() {
  const auto sub_item = [](const QTreeWidgetItem* row, int index) {
    return Utf8(TaskRowSubItem(row, index));
  };
  for (int i = 0; i < ListView1->topLevelItemCount(); ++i) {
    QTreeWidgetItem* row = ListView1->topLevelItem(i);
    SetTaskRowSubItem(row, 0, FromUtf8(ActionText(*LanguageIni, sub_item(row, 4))));
    SetTaskRowSubItem(row, 1, FromUtf8(PeriodText(*LanguageIni, sub_item(row, 5), sub_item(row, 6),
                                                  sub_item(row, 7), sub_item(row, 8))));
  }
}

// --- Task list status and menus.

void TMainForm::UpdateStatus() {
  // With no selection, Remove, Properties, Start and Stop are all disabled. A selected inactive
  // row enables Start, and a selected active one enables Stop.
  const QTreeWidgetItem* selected = SelectedRow();
  const bool active = selected != nullptr && RowImageIndex(selected) == kActiveRowImage;
  for (QAction* item : {MRemoveTask, MProperties, PopupProperties}) item->setEnabled(selected != nullptr);
  MStartTask->setEnabled(selected != nullptr && !active);
  MStopTask->setEnabled(active);
  PopupStart->setEnabled(selected != nullptr && !active);
  PopupStop->setEnabled(active);

  const QString tasks = LanguageText("StatusBar", "Tasks");
  const QString activates = LanguageText("StatusBar", "Activates");
  const int rows = ListView1->topLevelItemCount();
  int active_rows = 0;
  for (int i = 0; i < rows; ++i) {
    if (RowImageIndex(ListView1->topLevelItem(i)) == kActiveRowImage) ++active_rows;
  }
  // With three rows, one of them active, the panels read the file's Tasks word followed by " 3"
  // and its Activates word followed by " 1". Before any file is loaded, they show just " 3" and "
  // 1".
  StatusPanel0->setText(tasks + ' ' + QString::number(rows));
  StatusPanel1->setText(activates + ' ' + QString::number(active_rows));
}

void TMainForm::ListView1Click(QObject* /*Sender*/) { UpdateStatus(); }

void TMainForm::ListView1DblClick(QObject* Sender) {
  if (SelectedRow() != nullptr) MPropertiesClick(Sender);
}

void TMainForm::PopupMenu1Popup(QObject* /*Sender*/) { UpdateStatus(); }

// --- Service replies.

void TMainForm::QLPipeClient1EventClientReceive(TQLPipeClient* /*Sender*/, const std::string& strRead,
                                                const std::string& strSent, const std::string& strNote) {
  // A reply that cannot be parsed is ignored whole. PlanReply chooses the effect from the reply,
  // the current row count and whether a full list has arrived yet.
  const std::optional<ServiceReply> reply = ParseServiceReply(strRead);
  if (!reply) return;
  const ReplyPlan plan = PlanReply(*reply, ListView1->topLevelItemCount(), have_task_list_);
  // The wizard's chosen model follows a rename only by the reply to that
  // rename: one left unanswered changes nothing here. The model renamed is
  // the one the rename was sent for, whatever list has come since.
  if (std::optional<ModelRename> rename = DoneRename(*reply, strSent, strNote)) {
    // Renames collect here until the next router list reaches the wizard through FillModels, which
    // then empties the list.
    done_renames_.push_back(std::move(*rename));
  }
  // The row is null when the plan names no row.
  QTreeWidgetItem* row = plan.row >= 0 ? ListView1->topLevelItem(plan.row) : nullptr;
  // The wizard's state is read when the effect runs. Without a wizard, a default state is used.
  const auto wizard = [] { return TaskForm != nullptr ? TaskForm->State() : WizardState{}; };
  switch (plan.effect) {
    case ReplyEffect::kNone:
      break;
    case ReplyEffect::kFillTasks: {
      // The list asked for again after a model was renamed keeps the row
      // the user had selected.
      const int selected = SelectedTaskIndex();
      have_task_list_ = true;
      // The selection is kept by position, so after the refill the row at the same index is
      // selected if the new list is long enough.
      ListView1->clear();
      for (const std::string& line : reply->items) RowFromTaskLine(line);
      if (selected >= 0 && selected < ListView1->topLevelItemCount()) {
        ListView1->setCurrentItem(ListView1->topLevelItem(selected));
      }
      break;
    }
    case ReplyEffect::kActivateRow:
      SetRowImageIndex(row, kActiveRowImage);
      break;
    case ReplyEffect::kDeactivateRow:
      SetRowImageIndex(row, kInactiveRowImage);
      break;
    case ReplyEffect::kAppendRow: {
      auto* added = new QTreeWidgetItem();
      RowFromWizard(added, wizard());
      ListView1->addTopLevelItem(added);
      break;
    }
    case ReplyEffect::kRemoveRow: {
      // The list would select a neighbour of a removed selected row; the
      // next Remove must not hit a task the user never chose.
      const bool was_selected = row->isSelected();
      // Deleting the item also takes it out of the list.
      delete row;
      if (was_selected) ListView1->clearSelection();
      break;
    }
    case ReplyEffect::kRefillRow:
      RowFromWizard(row, wizard());
      break;
    case ReplyEffect::kFillRouters:
      RefreshRouterModels(reply->items);
      break;
    case ReplyEffect::kShowMessage:
      LanguageMessage("AddRouterForm", plan.message_key);
      break;
  }
  // Follow-ups run after the effect in a fixed order: status first, then a request for routers,
  // then a request for tasks.
  if (plan.update_status) UpdateStatus();
  if (plan.ask_routers) SendCommand("GetAllRouter");
  if (plan.ask_tasks) SendCommand("GetAllTask");
}

// --- Task commands.

void TMainForm::MAddTaskClick(QObject* /*Sender*/) {
  // Only OK sends AddTask. The new row appears when the service's reply is handled, not here.
  TaskForm->setWindowTitle(LanguageText("TaskForm", "Caption1"));
  const QDate today = QDate::currentDate();
  TaskForm->SetControls(NewTaskState({today.year(), today.month(), today.day()}), false);
  if (TaskForm->ShowModal() != kMrOk) return;
  SendCommand(AddTaskCommand(TaskForm->State()));
}

void TMainForm::MRemoveTaskClick(QObject* /*Sender*/) {
  const int index = SelectedTaskIndex();
  // With no selection nothing is sent. The row is removed only when the reply arrives.
  if (index >= 0) SendCommand(DeleteTaskCommand(index));
}

void TMainForm::MPropertiesClick(QObject* /*Sender*/) {
  const int index = SelectedTaskIndex();
  if (index < 0) return;
  const QTreeWidgetItem* row = ListView1->topLevelItem(index);
  std::vector<std::string> sub_items;
  // Every sub-item of the row, including the raw stored values, goes into the state the wizard is
  // filled from.
  for (int i = 0; i < kTaskRowSubItems; ++i) sub_items.push_back(Utf8(TaskRowSubItem(row, i)));
  // Caption2 titles the wizard for editing, where adding uses Caption1.
  TaskForm->setWindowTitle(LanguageText("TaskForm", "Caption2"));
  const QDate today = QDate::currentDate();
  const WizardState state = TaskRowState(RowImageIndex(row), sub_items, {today.year(), today.month(), today.day()});
  TaskForm->SetControls(state, state.action == 1);
  if (TaskForm->ShowModal() != kMrOk) return;
  SendCommand(ModifyTaskCommand(index, TaskForm->State()));
}

void TMainForm::MStartTaskClick(QObject* /*Sender*/) {
  const int index = SelectedTaskIndex();
  // The row's picture changes only when the reply arrives, through kActivateRow or kDeactivateRow.
  if (index >= 0) SendCommand(EnableTaskCommand(index));
}

void TMainForm::MStopTaskClick(QObject* /*Sender*/) {
  const int index = SelectedTaskIndex();
  if (index >= 0) SendCommand(DisableTaskCommand(index));
}

// --- Help, about box and home page.

void TMainForm::MHelpClick(QObject* /*Sender*/) {
  // The help file is opened from the program's folder with an empty verb.
  ShellExecute(this, "", FromUtf8(AppPath + "Help.chm"));
}

void TMainForm::MAboutClick(QObject* /*Sender*/) {
  // The address is deciphered again each time the box opens, before it is shown.
  AboutForm->HomePage = HomePageAddress();
  AboutForm->exec();
}

void TMainForm::MReleaseClick(QObject* /*Sender*/) { ShellExecute(this, "open", HomePageAddress()); }

QString TMainForm::HomePageAddress() const {
  return FromUtf8(TDESEncrypt::DecryptString(HomePageHex, config_.home_page_key));
}

// --- Task rows and service replies.

QTreeWidgetItem* TMainForm::SelectedRow() const {
  // Single selection leaves at most one selected item, so the first one is the selection.
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  return selected.isEmpty() ? nullptr : selected.front();
}

void TMainForm::RowFromTaskLine(const std::string& line) {
  // Filled before it joins the list, so the list sees one insertion.
  auto* row = new QTreeWidgetItem();
  // Before any language is loaded, the rows are labelled from an empty ProfileIni.
  const TaskRowTexts texts = TaskRowFromLine(OpenLanguage(), line);
  WriteTaskRow(row, texts, ImageList2->Icon(texts.image));
  ListView1->addTopLevelItem(row);
}

void TMainForm::RowFromWizard(QTreeWidgetItem* row, const WizardState& state) {
  const TaskRowTexts texts = TaskRowFromWizard(OpenLanguage(), state);
  WriteTaskRow(row, texts, ImageList2->Icon(texts.image));
}

void TMainForm::RefreshRouterModels(const std::vector<std::string>& lines) {
  if (TaskForm != nullptr) {
    // Renames reach the wizard with this list and are then dropped. This happens before the dialog
    // check, so a hidden dialog does not hold them back.
    TaskForm->FillModels(lines, done_renames_);
    done_renames_.clear();
  }

  // A hidden dialog is filled again when it is next opened.
  if (AddRouterForm == nullptr || !AddRouterForm->isVisible()) return;
  QTreeWidget* list = AddRouterForm->ListView1;
  AddRouterForm->FillList(lines);

  // Keep the model being edited selected; when it is gone (just deleted),
  // clear the edits.
  const std::string edited = Trim(Utf8(AddRouterForm->Edit1->text()));
  if (edited.empty()) return;
  QTreeWidgetItem* found = nullptr;
  for (int i = 0; i < list->topLevelItemCount() && found == nullptr; ++i) {
    QTreeWidgetItem* item = list->topLevelItem(i);
    if (SameTextIgnoreCase(Utf8(TAddRouterForm::RowModel(item)), edited)) found = item;
  }
  if (found != nullptr) {
    list->setCurrentItem(found);
    found->setSelected(true);
    // A partly visible item counts as visible: no scrolling then.
    if (!list->viewport()->rect().intersects(list->visualItemRect(found))) list->scrollToItem(found);
  } else {
    list->clearSelection();
    AddRouterForm->Edit1->clear();
    AddRouterForm->Edit2->clear();
    AddRouterForm->Edit3->clear();
  }
  AddRouterForm->UpdateButtons();
}

const ProfileIni& TMainForm::OpenLanguage() const {
  // An empty ProfileIni is made once and kept for the program's life, so callers get a reference
  // even with no file loaded.
  static const ProfileIni kNoFile;
  return LanguageIni ? *LanguageIni : kNoFile;
}

// --- Commands to the service.

int TMainForm::SelectedTaskIndex() const {
  // Returns -1 with no selection; every command handler checks for this before sending.
  QTreeWidgetItem* row = SelectedRow();
  return row == nullptr ? -1 : ListView1->indexOfTopLevelItem(row);
}

void TMainForm::SendCommand(const std::string& command) {
  // A rename names its model by its place in the list: the name is taken
  // now, as a later list may hold another model there.
  const std::string renamed = TaskForm != nullptr ? RenamedModel(command, TaskForm->RouterList) : std::string();
  // The renamed model travels with the command as its note. If the pipe client cannot send,
  // message str001 is shown and nothing else changes.
  if (!QLPipeClient1->SendString(command, renamed)) LanguageMessage("Strings", "str001");
}

}  // namespace qv::desk
