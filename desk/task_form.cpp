/*
 * Runs a seven-page modal wizard that defines a scheduled task: an action, the settings that
 * action needs, a period, a time of day, and whether the task is active. The constructor builds
 * each page into a stacked widget, and Next and Back move between pages along the chosen action's
 * branch. After each step or text change, UpdateWizard resets the button captions, the Finish
 * result and which buttons are enabled. State() reads every control into a WizardState, and
 * SetControls writes one back. FillModels refills the remote model list, using the shared fields
 * kept_model_ and lost_model_ to hold a model name the list does not show. Key filters restrict
 * the remote port to digits and the address to digits and dots, both for typed and for pasted
 * text.
 */
#include "desk/task_form.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDate>
#include <QDateEdit>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTextBlock>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

#include "components/record_line.h"
#include "components/text_utils.h"
#include "desk/add_router_form.h"
#include "desk/desk_forms.h"
#include "desk/language_texts.h"
#include "desk/line_edit_filter.h"
#include "desk/named_control.h"
#include "desk/test_restart.h"
#include "desk/up_down.h"
#include "desk/utf8_text.h"

namespace qv::desk {
namespace {

// Items in list order: BuildLocalPage picks index 5, which is "9600", as the default, and
// SetControls matches a stored rate by its text.
constexpr const char* kBaudRates[] = {"110",   "300",   "1200",   "2400",   "4800",   "9600",  "19200",
                                      "38400", "57600", "115200", "230400", "460800", "921600"};
// Index 3, which is "8", is the default byte size chosen in BuildLocalPage.
constexpr const char* kByteSizes[] = {"5", "6", "7", "8"};
// State stores the stop bits by index rather than by text, so the order of this list is part of
// the saved value.
constexpr const char* kStopBits[] = {"1", "1.5", "2"};
// Design-time items of the two lists that the language file fills.
constexpr const char* kParities[] = {"None", "Odd", "Even", "Mark", "Space"};
// State saves the chosen weekday as its index, so the order matters: Sunday is 0 and Saturday is
// 6.
constexpr const char* kWeekdays[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

// Pages, by what they ask.
enum Page { kActionPage, kRemotePage, kLocalPage, kComputerPage, kPeriodPage, kTimePage, kActivePage };

// Whitespace-only input counts as blank, so a field holding just spaces still keeps Next disabled.
bool Blank(const QString& text) { return Trim(Utf8(text)).empty(); }

// The character that the key filters see for one UTF-16 unit: anything
// outside ASCII (each half of a character beyond the BMP too) is refused.
char KeyCharacter(QChar unit) { return unit.unicode() < 0x80 ? static_cast<char>(unit.unicode()) : '?'; }

// A combo the user can only pick from, never type into. When its index is -1, its placeholder text
// shows instead, which FillModels and SetControls rely on.
QComboBox* DropDownList(QWidget* parent, const char* name) {
  auto* combo = Named(new QComboBox(parent), name);
  combo->setEditable(false);
  return combo;
}

// Taking the array by reference lets N come from the table itself, so each constant list is passed
// without a count.
template <std::size_t N>
void AddItems(QComboBox* combo, const char* const (&items)[N]) {
  for (const char* item : items) combo->addItem(QString::fromUtf8(item));
}

// The item whose text equals `text` without regard to case; `none` when none does.
int ItemOfText(const QComboBox* combo, const std::string& text, int none = 0) {
  // A linear scan where the first case-insensitive match wins. With none = -1, a caller can tell
  // "absent" apart from item 0.
  for (int i = 0; i < combo->count(); ++i) {
    if (SameTextIgnoreCase(Utf8(combo->itemText(i)), text)) return i;
  }
  return none;
}

// The model list drops down wide enough to show whole names, but a name of
// the user's that is wider than this is cut short rather than spread across
// the screen.
constexpr int kModelListMaxWidth = 600;

// Sizes the popup to the widest item plus margins, capped at kModelListMaxWidth. For example, a
// 700 px name gives a minimum of min(700 + room, 600) = 600. The maximum is never below the
// combo's own width, so the popup is never narrower than the field.
void FitDropDownToItems(QComboBox* combo) {
  QAbstractItemView* view = combo->view();
  const QFontMetrics metrics(view->font());
  int widest = 0;
  for (int i = 0; i < combo->count(); ++i) widest = std::max(widest, metrics.horizontalAdvance(combo->itemText(i)));
  // Room for the item's margins and the scroll bar besides the text.
  const int room = 4 * metrics.averageCharWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
  QWidget* popup = view->window();
  popup->setMaximumWidth(std::max(kModelListMaxWidth, combo->width()));
  popup->setMinimumWidth(std::min(widest + room, kModelListMaxWidth));
}

// A push button that Enter never presses.
QPushButton* Button(QWidget* parent, const char* name, const char* caption) {
  auto* button = Named(new QPushButton(QString::fromUtf8(caption), parent), name);
  // Both flags are cleared: autoDefault would otherwise let a focused button in a QDialog become
  // the default and be pressed by Enter.
  button->setAutoDefault(false);
  button->setDefault(false);
  return button;
}

// Gives each tab sheet a single group box filling it with 4 px margins, and returns the box so the
// page's controls can use it as their parent.
QGroupBox* PageGroup(QWidget* sheet, const char* name, const char* caption) {
  auto* layout = new QVBoxLayout(sheet);
  layout->setContentsMargins(4, 4, 4, 4);
  auto* group = Named(new QGroupBox(QString::fromUtf8(caption), sheet), name);
  layout->addWidget(group);
  return group;
}

}  // namespace

// ComboBoxRemote is created in the initializer with the dialog as parent and moved into its group
// box later, in BuildRemotePage.
TTaskForm::TTaskForm(QWidget* parent)
    : QDialog(parent),
      PageControl1(Named(new QStackedWidget(this), "PageControl1")),
      ComboBoxRemote(DropDownList(this, "ComboBoxRemote")) {
  setObjectName(kTaskFormName);
  setModal(true);
  setWindowTitle("Task");
  setFont(QFont(kDefaultFontName, kDefaultFontSize));
  setFixedSize(kClientWidth, kClientHeight);

  PageControl1->setGeometry(0, 0, kClientWidth, kPageHeight);
  // Sheets are added in order, so each sheet's stack index equals its Page value; ShowPage and
  // PageIndex depend on this.
  for (int i = 0; i < kPages; ++i) {
    TabSheet[i] = new QWidget(PageControl1);
    TabSheet[i]->setObjectName(QString("TabSheet%1").arg(i + 1));
    PageControl1->addWidget(TabSheet[i]);
  }
  BuildActionPage();
  BuildRemotePage();
  BuildLocalPage();
  BuildComputerPage();
  BuildPeriodPage();
  BuildTimePage();
  BuildActivePage();
  BuildButtons();
  // Handlers must be connected after every page is built, because they connect to widgets created
  // there.
  ConnectHandlers();
  // The wizard starts on the action page. FormActivate returns there again each time the dialog is
  // shown.
  ShowPage(kActionPage);
  // Last: the test restarts wire the buttons built above.
  ConnectTestRestarts(*this);
}

void TTaskForm::BuildActionPage() {
  GroupBox1 = PageGroup(TabSheet[kActionPage], "GroupBox1", "Action");
  RadioAction1 = Named(new QRadioButton("Restart a router or switch over the network", GroupBox1), "RadioAction1");
  RadioAction2 = Named(new QRadioButton("Restart a router or switch on a serial port", GroupBox1), "RadioAction2");
  RadioAction3 = Named(new QRadioButton("Restart or turn off the computer", GroupBox1), "RadioAction3");
  // With the first action checked by default, Next from the first page leads to the remote page.
  RadioAction1->setChecked(true);
  auto* layout = new QVBoxLayout(GroupBox1);
  layout->setContentsMargins(24, 16, 12, 12);
  layout->setSpacing(14);
  for (QRadioButton* radio : {RadioAction1, RadioAction2, RadioAction3}) layout->addWidget(radio);
  layout->addStretch(1);
}

void TTaskForm::BuildRemotePage() {
  GroupBox2 = PageGroup(TabSheet[kRemotePage], "GroupBox2", "Remote");
  // The combo is moved into the group box before the grid lays it out.
  ComboBoxRemote->setParent(GroupBox2);
  LabelRemoteModel = Named(new QLabel("Model:", GroupBox2), "LabelRemoteModel");
  LabelRemoteAdd = Named(new QLabel("Add device", GroupBox2), "LabelRemoteAdd");
  LabelRemoteAddress = Named(new QLabel("Address:", GroupBox2), "LabelRemoteAddress");
  EditRemoteAddress = Named(new QLineEdit(GroupBox2), "EditRemoteAddress");
  LabelRemotePort = Named(new QLabel("Port:", GroupBox2), "LabelRemotePort");
  EditRemotePort = Named(new QLineEdit("80", GroupBox2), "EditRemotePort");
  LabelRemoteUsername = Named(new QLabel("Username:", GroupBox2), "LabelRemoteUsername");
  EditRemoteUsername = Named(new QLineEdit(GroupBox2), "EditRemoteUsername");
  LabelRemotePassword = Named(new QLabel("Password:", GroupBox2), "LabelRemotePassword");
  EditRemotePassword = Named(new QLineEdit(GroupBox2), "EditRemotePassword");
  EditRemotePassword->setEchoMode(QLineEdit::Password);
  ButtonRemoteRestart = Button(GroupBox2, "ButtonRemoteRestart", "Restart Now");

  // The add-device label looks like a link and keeps its own font whatever
  // the language file gives the window.
  QFont link(kDefaultFontName, kDefaultFontSize);
  link.setUnderline(true);
  LabelRemoteAdd->setFont(link);
  // Blue only while it can be clicked: a test restart that locks it leaves
  // it in the disabled colour (its underline goes too, in eventFilter).
  QPalette palette = LabelRemoteAdd->palette();
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
    palette.setColor(group, QPalette::WindowText, Qt::blue);
  }
  LabelRemoteAdd->setPalette(palette);
  LabelRemoteAdd->setCursor(Qt::PointingHandCursor);
  LabelRemoteAdd->installEventFilter(this);
  // Any change to the list's rows, including FillModels' clear and its addItem calls, refits the
  // popup width.
  for (const auto changed : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
    connect(ComboBoxRemote->model(), changed, this, [this] { FitDropDownToItems(ComboBoxRemote); });
  }
  connect(ComboBoxRemote->model(), &QAbstractItemModel::modelReset, this, [this] { FitDropDownToItems(ComboBoxRemote); });

  auto* grid = new QGridLayout(GroupBox2);
  grid->setContentsMargins(12, 10, 12, 8);
  grid->setVerticalSpacing(5);
  grid->addWidget(LabelRemoteModel, 0, 0);
  grid->addWidget(ComboBoxRemote, 0, 1);
  grid->addWidget(LabelRemoteAdd, 0, 2);
  // These fill grid rows 1 to 4. The loop leaves row at 5, so the restart button goes in row 5,
  // column 2, and that row takes the spare height.
  const std::pair<QLabel*, QLineEdit*> rows[] = {{LabelRemoteAddress, EditRemoteAddress},
                                                 {LabelRemotePort, EditRemotePort},
                                                 {LabelRemoteUsername, EditRemoteUsername},
                                                 {LabelRemotePassword, EditRemotePassword}};
  int row = 1;
  for (const auto& [label, edit] : rows) {
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row++, 1);
  }
  grid->addWidget(ButtonRemoteRestart, row, 2, Qt::AlignRight | Qt::AlignBottom);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(row, 1);
}

void TTaskForm::BuildLocalPage() {
  GroupBox3 = PageGroup(TabSheet[kLocalPage], "GroupBox3", "Local");
  LabelLocalCom = Named(new QLabel("Serial port:", GroupBox3), "LabelLocalCom");
  ComboBoxLocalCOM = DropDownList(GroupBox3, "ComboBoxLocalCOM");
  // State saves the port as this index (local_com), not as its text.
  ComboBoxLocalCOM->addItems({"COM1", "COM2", "COM3", "COM4"});
  LabelLocalBaudRate = Named(new QLabel("Baud rate:", GroupBox3), "LabelLocalBaudRate");
  ComboBoxLocalBaudRate = DropDownList(GroupBox3, "ComboBoxLocalBaudRate");
  AddItems(ComboBoxLocalBaudRate, kBaudRates);
  LabelLocalByteSize = Named(new QLabel("Byte size:", GroupBox3), "LabelLocalByteSize");
  ComboBoxLocalByteSize = DropDownList(GroupBox3, "ComboBoxLocalByteSize");
  AddItems(ComboBoxLocalByteSize, kByteSizes);
  LabelLocalParity = Named(new QLabel("Parity:", GroupBox3), "LabelLocalParity");
  ComboBoxLocalParity = DropDownList(GroupBox3, "ComboBoxLocalParity");
  AddItems(ComboBoxLocalParity, kParities);
  LabelLocalStopBits = Named(new QLabel("Stop bits:", GroupBox3), "LabelLocalStopBits");
  ComboBoxLocalStopBits = DropDownList(GroupBox3, "ComboBoxLocalStopBits");
  AddItems(ComboBoxLocalStopBits, kStopBits);
  LabelLocalCommands = Named(new QLabel("Commands:", GroupBox3), "LabelLocalCommands");
  MemoLocalCommands = Named(new QPlainTextEdit(GroupBox3), "MemoLocalCommands");
  MemoLocalCommands->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  MemoLocalCommands->setTabChangesFocus(true);
  // State turns each text block into one command, so this default yields two commands: "reboot"
  // and "y".
  MemoLocalCommands->setPlainText("reboot\ny");
  ButtonLocalRestart = Button(GroupBox3, "ButtonLocalRestart", "Restart Now");
  // Index 5 of kBaudRates is "9600" and index 3 of kByteSizes is "8".
  ComboBoxLocalBaudRate->setCurrentIndex(5);
  ComboBoxLocalByteSize->setCurrentIndex(3);

  auto* grid = new QGridLayout(GroupBox3);
  grid->setContentsMargins(12, 10, 12, 8);
  grid->setVerticalSpacing(5);
  grid->setHorizontalSpacing(8);
  const std::pair<QLabel*, QComboBox*> rows[] = {{LabelLocalCom, ComboBoxLocalCOM},
                                                 {LabelLocalBaudRate, ComboBoxLocalBaudRate},
                                                 {LabelLocalByteSize, ComboBoxLocalByteSize},
                                                 {LabelLocalParity, ComboBoxLocalParity},
                                                 {LabelLocalStopBits, ComboBoxLocalStopBits}};
  // After the loop row is 5. The commands label sits at row 0, the memo spans rows 1 to 4 (row - 1
  // = 4 rows), and the button sits in row 5.
  int row = 0;
  for (const auto& [label, combo] : rows) {
    grid->addWidget(label, row, 0);
    grid->addWidget(combo, row++, 1);
  }
  grid->addWidget(LabelLocalCommands, 0, 2);
  grid->addWidget(MemoLocalCommands, 1, 2, row - 1, 1);
  grid->addWidget(ButtonLocalRestart, row, 2, Qt::AlignRight | Qt::AlignBottom);
  grid->setColumnStretch(1, 2);
  grid->setColumnStretch(2, 3);
  grid->setRowStretch(row, 1);
}

void TTaskForm::BuildComputerPage() {
  GroupBox4 = PageGroup(TabSheet[kComputerPage], "GroupBox4", "Computer");
  RadioComputerRestart = Named(new QRadioButton("Restart", GroupBox4), "RadioComputerRestart");
  RadioComputerTurnoff = Named(new QRadioButton("Turn off", GroupBox4), "RadioComputerTurnoff");
  RadioComputerRestart->setChecked(true);
  auto* layout = new QVBoxLayout(GroupBox4);
  layout->setContentsMargins(24, 16, 12, 12);
  layout->setSpacing(14);
  layout->addWidget(RadioComputerRestart);
  layout->addWidget(RadioComputerTurnoff);
  layout->addStretch(1);
}

void TTaskForm::BuildPeriodPage() {
  GroupBox5 = PageGroup(TabSheet[kPeriodPage], "GroupBox5", "Period");
  RadioPeriodDay = Named(new QRadioButton("Every day", GroupBox5), "RadioPeriodDay");
  RadioPeriodWeek = Named(new QRadioButton("Every week", GroupBox5), "RadioPeriodWeek");
  RadioPeriodMonth = Named(new QRadioButton("Every month", GroupBox5), "RadioPeriodMonth");
  RadioPeriodDate = Named(new QRadioButton("On a date", GroupBox5), "RadioPeriodDate");
  ComboBoxPeriodWeek = DropDownList(GroupBox5, "ComboBoxPeriodWeek");
  AddItems(ComboBoxPeriodWeek, kWeekdays);
  ComboBoxPeriodMonth = DropDownList(GroupBox5, "ComboBoxPeriodMonth");
  // The item at index i is day i + 1. State saves the index, so day 1 is saved as 0.
  for (int day = 1; day <= 31; ++day) ComboBoxPeriodMonth->addItem(QString::number(day));
  // The date starts as today and is shown in ISO order through a calendar popup.
  DateTimePicker1 = Named(new QDateEdit(QDate::currentDate(), GroupBox5), "DateTimePicker1");
  DateTimePicker1->setCalendarPopup(true);
  DateTimePicker1->setDisplayFormat("yyyy-MM-dd");
  RadioPeriodDay->setChecked(true);

  auto* grid = new QGridLayout(GroupBox5);
  grid->setContentsMargins(24, 14, 12, 12);
  grid->setVerticalSpacing(10);
  grid->setHorizontalSpacing(12);
  grid->addWidget(RadioPeriodDay, 0, 0);
  grid->addWidget(RadioPeriodWeek, 1, 0);
  grid->addWidget(ComboBoxPeriodWeek, 1, 1);
  grid->addWidget(RadioPeriodMonth, 2, 0);
  grid->addWidget(ComboBoxPeriodMonth, 2, 1);
  grid->addWidget(RadioPeriodDate, 3, 0);
  grid->addWidget(DateTimePicker1, 3, 1);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(4, 1);
}

void TTaskForm::BuildTimePage() {
  GroupBox6 = PageGroup(TabSheet[kTimePage], "GroupBox6", "Time");
  LabelTime = Named(new QLabel("Time:", GroupBox6), "LabelTime");
  EditTimeHour = Named(new QLineEdit(GroupBox6), "EditTimeHour");
  // The hour runs from 0 to 23 and the minute from 0 to 59. State reads the up-downs' Position,
  // not the edit text.
  UpDownTimeHour = Named(new TUpDown(EditTimeHour, 0, 23, GroupBox6), "UpDownTimeHour");
  Label3 = Named(new QLabel(":", GroupBox6), "Label3");
  EditTimeMinute = Named(new QLineEdit(GroupBox6), "EditTimeMinute");
  UpDownTimeMinute = Named(new TUpDown(EditTimeMinute, 0, 59, GroupBox6), "UpDownTimeMinute");
  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  row->addWidget(LabelTime);
  row->addSpacing(8);
  // The hour pair and the minute pair share one row. The colon label is inserted only after the
  // hour pair.
  for (auto [edit, up_down] : {std::pair{EditTimeHour, UpDownTimeHour}, std::pair{EditTimeMinute, UpDownTimeMinute}}) {
    edit->setFixedWidth(40);
    // Each up-down is sized to its edit's preferred height so the pair lines up.
    up_down->setFixedHeight(edit->sizeHint().height());
    row->addWidget(edit);
    row->addWidget(up_down);
    if (edit == EditTimeHour) {
      row->addSpacing(4);
      row->addWidget(Label3);
      row->addSpacing(4);
    }
  }
  row->addStretch(1);
  auto* layout = new QVBoxLayout(GroupBox6);
  layout->setContentsMargins(24, 18, 12, 12);
  layout->addLayout(row);
  layout->addStretch(1);
}

void TTaskForm::BuildActivePage() {
  GroupBox7 = PageGroup(TabSheet[kActivePage], "GroupBox7", "Active");
  CheckBoxActive = Named(new QCheckBox("Active", GroupBox7), "CheckBoxActive");
  CheckBoxActive->setChecked(true);
  LabelDescription = Named(new QLabel("Description:", GroupBox7), "LabelDescription");
  EditDescription = Named(new QLineEdit(GroupBox7), "EditDescription");
  auto* layout = new QVBoxLayout(GroupBox7);
  layout->setContentsMargins(24, 16, 12, 12);
  layout->setSpacing(6);
  layout->addWidget(CheckBoxActive);
  layout->addSpacing(12);
  layout->addWidget(LabelDescription);
  layout->addWidget(EditDescription);
  layout->addStretch(1);
}

void TTaskForm::BuildButtons() {
  // A sunken line just below the page area separates the pages from the buttons.
  Bevel1 = Named(new QFrame(this), "Bevel1");
  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, kPageHeight + 6, kClientWidth - 16, 2);
  ButtonBack = Button(this, "ButtonBack", "Back");
  ButtonNext = Button(this, "ButtonNext", "Next");
  ButtonCancel = Button(this, "ButtonCancel", "Cancel");
  constexpr int kWidth = 75;
  constexpr int kHeight = 25;
  constexpr int kTop = kPageHeight + 18;
  // Buttons are placed from the right edge leftwards: Cancel is 8 px from the edge, Next is 12 px
  // to its left, and Back is 3 px to the left of Next.
  ButtonCancel->setGeometry(kClientWidth - 8 - kWidth, kTop, kWidth, kHeight);
  ButtonNext->setGeometry(ButtonCancel->x() - 12 - kWidth, kTop, kWidth, kHeight);
  ButtonBack->setGeometry(ButtonNext->x() - 3 - kWidth, kTop, kWidth, kHeight);
}

void TTaskForm::ConnectHandlers() {
  // The result must be read before ButtonNextClick, because that call runs UpdateWizard and
  // changes it. Traced from the time page: result is kMrNone, the click moves to the active page,
  // and UpdateWizard sets kMrOk. Reading after the click would accept the dialog before the last
  // page was ever seen.
  connect(ButtonNext, &QPushButton::clicked, this, [this] {
    // The button's modal result reaches the form before its handler runs.
    const int result = next_modal_result_;
    ButtonNextClick(ButtonNext);
    if (result == kMrOk) accept();
  });
  connect(ButtonBack, &QPushButton::clicked, this, [this] { ButtonBackClick(ButtonBack); });
  // Cancel rejects directly, which ShowModal maps to kMrCancel.
  connect(ButtonCancel, &QPushButton::clicked, this, &QDialog::reject);
  // A model chosen after a refill lost the chosen one is the choice from
  // then on: a late rename of the lost model must not undo it.
  connect(ComboBoxRemote, &QComboBox::activated, this, [this] { lost_model_.clear(); });
  connect(ComboBoxRemote, &QComboBox::currentIndexChanged, this, [this] { lost_model_.clear(); });

  EditRemotePort->installEventFilter(this);
  EditRemoteAddress->installEventFilter(this);
  // Text that comes other than by a key press (pasted, dropped, committed by
  // an input method) passes the same key filters, one character at a time;
  // there a backspace is a character, not the editing key, and stays out.
  for (const auto& [edit, key_filter] : {std::pair{EditRemotePort, &TTaskForm::EditRemotePortKeyPress},
                                         std::pair{EditRemoteAddress, &TTaskForm::EditRemoteAddressKeyPress}}) {
    // The lambda returns only the units that survive. A filter refuses a unit by setting it to 0.
    // For example, pasting "80a" into the port keeps "80", and any non-ASCII unit becomes '?',
    // which both filters refuse.
    FilterEditedText(edit, [this, edit, key_filter](const QString& arrived) {
      QString kept;
      for (const QChar unit : arrived) {
        char character = KeyCharacter(unit);
        (this->*key_filter)(edit, character);
        if (character != 0 && character != 8) kept += unit;
      }
      return kept;
    });
  }
  for (QLineEdit* edit : {EditRemoteUsername, EditRemotePassword, EditDescription}) KeepOnOneLine(edit);
  // Each of these text changes reruns UpdateWizard, so Next and the Restart Now buttons follow
  // whether the fields are blank.
  connect(EditRemoteAddress, &QLineEdit::textChanged, this, [this] { EditRemoteAddressChange(EditRemoteAddress); });
  connect(EditRemotePort, &QLineEdit::textChanged, this, [this] { EditRemotePortChange(EditRemotePort); });
  connect(EditRemoteUsername, &QLineEdit::textChanged, this, [this] { EditRemoteUsernameChange(EditRemoteUsername); });
  connect(EditRemotePassword, &QLineEdit::textChanged, this, [this] { EditRemotePasswordChange(EditRemotePassword); });
  connect(MemoLocalCommands, &QPlainTextEdit::textChanged, this, [this] { MemoLocalCommandsChange(MemoLocalCommands); });

  using Handler = void (TTaskForm::*)(QObject*);
  // The handler runs only when a radio becomes checked, not when it is unchecked, so each switch
  // calls exactly one period handler.
  const auto on_check = [this](QRadioButton* radio, Handler handler) {
    connect(radio, &QRadioButton::toggled, this, [this, radio, handler](bool checked) {
      if (checked) (this->*handler)(radio);
    });
  };
  on_check(RadioPeriodDay, &TTaskForm::RadioPeriodDayClick);
  on_check(RadioPeriodWeek, &TTaskForm::RadioPeriodWeekClick);
  on_check(RadioPeriodMonth, &TTaskForm::RadioPeriodMonthClick);
  on_check(RadioPeriodDate, &TTaskForm::RadioPeriodDateClick);
  // The day radio was checked before this connection existed, so no toggled signal reached a
  // handler. This call disables the three period inputs to match.
  RadioPeriodDayClick(RadioPeriodDay);
}

// --- Values.

WizardState TTaskForm::State() const {
  // The action is 1 to 3 and the period is 1 to 4, numbered in radio order. Any other radio state
  // falls to the last number.
  WizardState state;
  state.active = CheckBoxActive->isChecked();
  state.action = RadioAction1->isChecked() ? 1 : RadioAction2->isChecked() ? 2 : 3;
  state.period = RadioPeriodDay->isChecked()     ? 1
                 : RadioPeriodWeek->isChecked()  ? 2
                 : RadioPeriodMonth->isChecked() ? 3
                                                 : 4;
  state.week_index = ComboBoxPeriodWeek->currentIndex();
  state.month_index = ComboBoxPeriodMonth->currentIndex();
  const QDate date = DateTimePicker1->date();
  state.date_year = date.year();
  state.date_month = date.month();
  state.date_day = date.day();
  state.hour = UpDownTimeHour->Position();
  state.minute = UpDownTimeMinute->Position();
  state.computer_restart = RadioComputerRestart->isChecked();
  state.description = Utf8(EditDescription->text());

  // With no item chosen (index -1), the model is the task's name the list lacks, which is kept in
  // kept_model_.
  state.remote_model = ComboBoxRemote->currentIndex() >= 0 ? Utf8(ComboBoxRemote->currentText()) : kept_model_;
  state.remote_address = Utf8(EditRemoteAddress->text());
  state.remote_port = Utf8(EditRemotePort->text());
  state.remote_user_name = Utf8(EditRemoteUsername->text());
  state.remote_password = Utf8(EditRemotePassword->text());

  state.local_com = ComboBoxLocalCOM->currentIndex();
  state.local_baud_rate = Utf8(ComboBoxLocalBaudRate->currentText());
  state.local_byte_size = Utf8(ComboBoxLocalByteSize->currentText());
  state.local_parity = ComboBoxLocalParity->currentIndex();
  state.local_stop_bits = ComboBoxLocalStopBits->currentIndex();
  // Each line of the memo becomes one entry, including an empty entry for a blank trailing line.
  for (QTextBlock line = MemoLocalCommands->document()->begin(); line.isValid(); line = line.next()) {
    state.local_commands.push_back(Utf8(line.text()));
  }
  return state;
}

void TTaskForm::FillModels(const std::vector<std::string>& lines, const std::vector<ModelRename>& renames) {
  // A greyed list shows no chosen item. In that case the current choice is the kept name, not the
  // combo's text.
  const bool greyed = ComboBoxRemote->currentIndex() < 0;
  std::string chosen = greyed ? kept_model_ : Utf8(ComboBoxRemote->currentText());
  // The service renames a model before it answers, so a refill that comes
  // first lacks the chosen model and cannot tell a rename from a delete: it
  // shows the first item and keeps the name. The rename's reply, when it
  // comes and the person has not chosen since, then chooses the new name.
  // Keeping that one name needs no account of the renames still in flight.
  std::string lost = lost_model_;
  bool lost_renamed = false;
  // Renames apply in order, so chains follow through. For example, with a→b then b→c, a chosen "a"
  // ends as "c".
  for (const ModelRename& rename : renames) {
    if (!chosen.empty() && SameTextIgnoreCase(chosen, rename.from)) chosen = rename.to;
    if (!lost.empty() && SameTextIgnoreCase(lost, rename.from)) {
      lost = rename.to;
      lost_renamed = true;
    }
  }
  // The renamed lost model replaces the current choice, which was only the first-item fallback
  // picked when it went missing.
  if (lost_renamed) chosen = lost;
  RouterList = lines;
  // The rows are rebuilt from the new lines. RouterList keeps the raw lines for the add-device
  // dialog.
  ComboBoxRemote->clear();
  ComboBoxRemote->clearEditText();
  for (const std::string& line : lines) ComboBoxRemote->addItem(FromUtf8(ReadRouterModel(line).model));
  // An empty name never matches, so it goes straight to -1.
  int model = chosen.empty() ? -1 : ItemOfText(ComboBoxRemote, chosen, -1);
  // A name stays kept, greyed, only when it was already greyed and is still missing. A missing
  // name that was a real choice falls back instead.
  kept_model_ = model < 0 && greyed ? chosen : std::string();
  // The fallback is the first item, or -1 when the list is empty. The missing name is remembered
  // as lost unless a lost name is already pending.
  if (model < 0 && kept_model_.empty()) {
    model = ComboBoxRemote->count() > 0 ? 0 : -1;
    if (lost.empty()) lost = chosen;
  } else if (lost_renamed) {
    lost.clear();
  }
  // The placeholder shows the kept name while the index is -1. When nothing is kept it is empty.
  ComboBoxRemote->setPlaceholderText(FromUtf8(kept_model_));
  ComboBoxRemote->setCurrentIndex(model);
  // Set after the refill's own item changes, which would clear it.
  lost_model_ = lost;
}

// With find_model false, the first item is chosen whatever the state's model is, and nothing is
// kept.
void TTaskForm::SetControls(const WizardState& state, bool find_model) {
  (state.action == 1 ? RadioAction1 : state.action == 2 ? RadioAction2 : RadioAction3)->setChecked(true);
  // A task's model that the list lacks stays the task's model until the
  // user chooses one; the list shows it greyed, with no item chosen.
  const int model = find_model ? ItemOfText(ComboBoxRemote, state.remote_model, -1) : 0;
  kept_model_ = model < 0 ? state.remote_model : std::string();
  // Loading a task replaces any choice that was waiting on a rename reply.
  lost_model_.clear();
  ComboBoxRemote->setPlaceholderText(FromUtf8(kept_model_));
  ComboBoxRemote->setCurrentIndex(model);
  EditRemoteAddress->setText(FromUtf8(state.remote_address));
  EditRemotePort->setText(FromUtf8(state.remote_port));
  EditRemoteUsername->setText(FromUtf8(state.remote_user_name));
  EditRemotePassword->setText(FromUtf8(state.remote_password));
  ComboBoxLocalCOM->setCurrentIndex(state.local_com);
  // A rate or byte size the list lacks falls to item 0. For example, an unknown rate shows "110".
  ComboBoxLocalBaudRate->setCurrentIndex(ItemOfText(ComboBoxLocalBaudRate, state.local_baud_rate));
  ComboBoxLocalByteSize->setCurrentIndex(ItemOfText(ComboBoxLocalByteSize, state.local_byte_size));
  ComboBoxLocalParity->setCurrentIndex(state.local_parity);
  ComboBoxLocalStopBits->setCurrentIndex(state.local_stop_bits);
  QStringList lines;
  for (const std::string& line : state.local_commands) lines << FromUtf8(line);
  MemoLocalCommands->setPlainText(lines.join('\n'));
  (state.computer_restart ? RadioComputerRestart : RadioComputerTurnoff)->setChecked(true);
  (state.period == 1   ? RadioPeriodDay
   : state.period == 2 ? RadioPeriodWeek
   : state.period == 3 ? RadioPeriodMonth
                       : RadioPeriodDate)
      ->setChecked(true);
  // These and the other index fields are applied as stored, with no range check here.
  ComboBoxPeriodWeek->setCurrentIndex(state.week_index);
  ComboBoxPeriodMonth->setCurrentIndex(state.month_index);
  DateTimePicker1->setDate(QDate(state.date_year, state.date_month, state.date_day));
  UpDownTimeHour->SetPosition(state.hour);
  UpDownTimeMinute->SetPosition(state.minute);
  CheckBoxActive->setChecked(state.active);
  EditDescription->setText(FromUtf8(state.description));
}

// --- Showing and pages.

int TTaskForm::ShowModal() { return exec() == QDialog::Accepted ? kMrOk : kMrCancel; }

int TTaskForm::PageIndex() const { return PageControl1->currentIndex(); }

void TTaskForm::ShowPage(int page) { PageControl1->setCurrentIndex(page); }

// Only non-spontaneous shows, such as exec(), reset the wizard. A show from the window system
// restoring the window does not.
void TTaskForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  if (!e->spontaneous()) FormActivate(this);
}

void TTaskForm::keyPressEvent(QKeyEvent* e) {
  // No button is the default or the cancel button: Enter and Escape do nothing.
  switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Escape:
      // Skipping QDialog::keyPressEvent keeps Escape from rejecting and Enter from pressing a
      // default button.
      e->ignore();
      return;
    default:
      QDialog::keyPressEvent(e);
  }
}

bool TTaskForm::eventFilter(QObject* watched, QEvent* e) {
  if (watched == LabelRemoteAdd) {
    // The underline follows the enabled state, so a locked label looks like plain disabled text.
    if (e->type() == QEvent::EnabledChange) {
      QFont font = LabelRemoteAdd->font();
      font.setUnderline(LabelRemoteAdd->isEnabled());
      LabelRemoteAdd->setFont(font);
    } else if (e->type() == QEvent::MouseButtonRelease && static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton &&
        LabelRemoteAdd->rect().contains(static_cast<QMouseEvent*>(e)->position().toPoint())) {
      // A click counts only on a left-button release inside the label. Returning true consumes the
      // event.
      LabelRemoteAddClick(LabelRemoteAdd);
      return true;
    }
  } else if ((watched == EditRemotePort || watched == EditRemoteAddress) && e->type() == QEvent::KeyPress) {
    // Typed characters only: focus moves and editing keys (Ctrl+C, Ctrl+V ...) pass.
    const auto* key = static_cast<QKeyEvent*>(e);
    // Tab, Backtab, Delete and any key IsEditingKey accepts reach the edit unfiltered.
    if (key->key() != Qt::Key_Tab && key->key() != Qt::Key_Backtab && key->key() != Qt::Key_Delete &&
        !IsEditingKey(key)) {
      // One key can type more than one UTF-16 unit (a character beyond the
      // BMP is two): every one must pass.
      for (const QChar unit : key->text()) {
        char character = KeyCharacter(unit);
        if (watched == EditRemotePort) {
          EditRemotePortKeyPress(watched, character);
        } else {
          EditRemoteAddressKeyPress(watched, character);
        }
        // One refused unit swallows the whole key event. Otherwise the event falls through and the
        // edit receives the key.
        if (character == 0) return true;
      }
    }
  }
  return QDialog::eventFilter(watched, e);
}

// --- Handlers.

void TTaskForm::FormActivate(QObject* /*Sender*/) {
  // Without MainForm, the three captions keep whatever values they held before.
  if (MainForm != nullptr) {
    BackCaption = MainForm->LanguageText("TaskForm", "Back");
    NextCaption = MainForm->LanguageText("TaskForm", "Next");
    FinishCaption = MainForm->LanguageText("TaskForm", "Finish");
  }
  // Each showing restarts the wizard from the action page.
  ShowPage(kActionPage);
  UpdateWizard();
}

void TTaskForm::UpdateWizard() {
  const int page = PageIndex();
  if (page == kActionPage) {
    // There is nothing to go back to from the first page, so Back is hidden there.
    ButtonBack->setVisible(false);
  } else {
    ButtonBack->setVisible(true);
    ButtonBack->setText("<< " + BackCaption);
  }
  // On the last page Next becomes Finish, and its result, kMrOk, is what the Next handler reads to
  // accept.
  if (page == kActivePage) {
    ButtonNext->setText(FinishCaption);
    next_modal_result_ = kMrOk;
  } else {
    ButtonNext->setText(NextCaption + " >>");
    next_modal_result_ = kMrNone;
  }

  // Next is enabled unless a check below fails. The remote page needs all four fields non-blank,
  // and the local page needs non-blank commands. Each Restart Now button follows the same test.
  bool next = true;
  switch (page) {
    case kRemotePage:
      for (const QLineEdit* edit : {EditRemoteAddress, EditRemotePort, EditRemoteUsername, EditRemotePassword}) {
        next = next && !Blank(edit->text());
      }
      ButtonRemoteRestart->setEnabled(next);
      break;
    case kLocalPage:
      next = !Blank(MemoLocalCommands->toPlainText());
      ButtonLocalRestart->setEnabled(next);
      break;
    case kPeriodPage:
      // The date picker is enabled when none of the other three period radios is checked.
      EnablePeriodControls(RadioPeriodWeek->isChecked(), RadioPeriodMonth->isChecked(),
                           !RadioPeriodDay->isChecked() && !RadioPeriodWeek->isChecked() &&
                               !RadioPeriodMonth->isChecked());
      break;
    default:
      break;
  }
  ButtonNext->setEnabled(next);
}

void TTaskForm::ButtonNextClick(QObject* /*Sender*/) {
  switch (PageIndex()) {
    case kActionPage:
      // The action radio picks the branch: network, serial port, or computer.
      ShowPage(RadioAction1->isChecked() ? kRemotePage : RadioAction2->isChecked() ? kLocalPage : kComputerPage);
      break;
    case kRemotePage:
    case kLocalPage:
    case kComputerPage:
      ShowPage(kPeriodPage);
      break;
    case kPeriodPage:
      ShowPage(kTimePage);
      break;
    case kTimePage:
      ShowPage(kActivePage);
      break;
    default:
      break;
  }
  UpdateWizard();
}

void TTaskForm::ButtonBackClick(QObject* /*Sender*/) {
  switch (PageIndex()) {
    case kRemotePage:
    case kLocalPage:
    case kComputerPage:
      ShowPage(kActionPage);
      break;
    case kPeriodPage:
      // Back from the period page returns to the page of the chosen action.
      ShowPage(RadioAction1->isChecked() ? kRemotePage : RadioAction2->isChecked() ? kLocalPage : kComputerPage);
      break;
    case kTimePage:
      ShowPage(kPeriodPage);
      break;
    case kActivePage:
      ShowPage(kTimePage);
      break;
    default:
      break;
  }
  UpdateWizard();
}

void TTaskForm::EditRemotePortKeyPress(QObject* /*Sender*/, char& Key) {
  // Only digits and backspace (8) pass. Any other key is set to 0, which the callers treat as
  // refused.
  if (!((Key >= '0' && Key <= '9') || Key == 8)) Key = 0;
}

void TTaskForm::EditRemoteAddressKeyPress(QObject* /*Sender*/, char& Key) {
  // Like the port filter, but a dot is also allowed.
  if (!((Key >= '0' && Key <= '9') || Key == '.' || Key == 8)) Key = 0;
}

void TTaskForm::EditRemoteAddressChange(QObject* /*Sender*/) { UpdateWizard(); }
void TTaskForm::EditRemotePortChange(QObject* /*Sender*/) { UpdateWizard(); }
void TTaskForm::EditRemoteUsernameChange(QObject* /*Sender*/) { UpdateWizard(); }
void TTaskForm::EditRemotePasswordChange(QObject* /*Sender*/) { UpdateWizard(); }
void TTaskForm::MemoLocalCommandsChange(QObject* /*Sender*/) { UpdateWizard(); }

// At most one of the three period inputs is enabled, matching the checked radio.
void TTaskForm::EnablePeriodControls(bool week, bool month, bool date) {
  ComboBoxPeriodWeek->setEnabled(week);
  ComboBoxPeriodMonth->setEnabled(month);
  DateTimePicker1->setEnabled(date);
}

void TTaskForm::RadioPeriodDayClick(QObject* /*Sender*/) { EnablePeriodControls(false, false, false); }
void TTaskForm::RadioPeriodWeekClick(QObject* /*Sender*/) { EnablePeriodControls(true, false, false); }
void TTaskForm::RadioPeriodMonthClick(QObject* /*Sender*/) { EnablePeriodControls(false, true, false); }
void TTaskForm::RadioPeriodDateClick(QObject* /*Sender*/) { EnablePeriodControls(false, false, true); }

void TTaskForm::LabelRemoteAddClick(QObject* /*Sender*/) {
  // With no add-device dialog, the click does nothing. Otherwise the dialog gets the lines from
  // the last FillModels and starts with its three edits reset.
  if (AddRouterForm == nullptr) return;
  AddRouterForm->FillList(RouterList);
  AddRouterForm->Edit1->setText("");
  AddRouterForm->Edit2->setText("/");
  AddRouterForm->Edit3->setText("");
  AddRouterForm->exec();
}

}  // namespace qv::desk
