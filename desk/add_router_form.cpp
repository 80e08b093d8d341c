/*
 * Dialog for the user's own router models: a list of them, three edits for model, login link and
 * restart link, and Add, Delete, Modify and Close buttons. FillList loads only lines whose
 * user_defined field is "1". Choosing a row copies it into the edits, and every edit change
 * recomputes which buttons are enabled. The buttons build commands from the edits and pass them to
 * MainForm->SendCommand. Delete and Modify name the model by its index in TaskForm->RouterList,
 * found from the row's model name. The submit link opens the page named in MainForm's
 * configuration.
 */
#include "desk/add_router_form.h"

#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTreeWidget>

#include <functional>
#include <utility>

#include "components/pipe_client.h"
#include "desk/desk_forms.h"
#include "desk/image_list.h"
#include "desk/language_texts.h"
#include "desk/line_edit_filter.h"
#include "desk/link_label.h"
#include "desk/named_control.h"
#include "desk/router_model_rules.h"
#include "desk/service_reply.h"
#include "desk/shell_execute.h"
#include "desk/task_form.h"
#include "desk/utf8_text.h"

namespace qv::desk {
namespace {

// Hidden columns that hold each row's login and restart links, read back by RowLoginLink and
// RowRestartLink.
constexpr int kLoginColumn = 1;
constexpr int kRestartColumn = 2;

// The model list. A selection change that comes of the person's keys or
// mouse on the list (arrows, Home, End, a name's first letter, a click, a
// drag) is announced to `person_selected`; one the program makes (a refill
// that keeps the edited model selected) is not, so the edits stay.
class ModelList : public QTreeWidget {
 public:
  // Only selection changes raised while handling_ is above zero, that is inside one of the list's
  // own event handlers, call person_selected. Changes made from outside, such as clear(), pass
  // without a call.
  ModelList(QWidget* parent, std::function<void()> person_selected)
      : QTreeWidget(parent), person_selected_(std::move(person_selected)) {
    connect(this, &QTreeWidget::itemSelectionChanged, this, [this] {
      if (handling_ > 0) person_selected_();
    });
  }

 protected:
  bool event(QEvent* e) override {
    // The guard spans the base handler, so any selection change the handler causes counts as the
    // person's. A counter rather than a flag stays right if handlers nest.
    const Handling handling(handling_);
    return QTreeWidget::event(e);
  }
  // Mouse events on the rows go to the viewport and reach the list here rather than through
  // event(), so this entry needs the guard too.
  bool viewportEvent(QEvent* e) override {
    const Handling handling(handling_);
    return QTreeWidget::viewportEvent(e);
  }

 private:
  // Counts the list's own event handlers running, however they end.
  struct Handling {
    // RAII: the destructor lowers the count even when the handler leaves by an exception.
    explicit Handling(int& depth) : depth_(depth) { ++depth_; }
    ~Handling() { --depth_; }
    Handling(const Handling&) = delete;
    Handling& operator=(const Handling&) = delete;
    int& depth_;
  };

  std::function<void()> person_selected_;
  int handling_ = 0;
};

}  // namespace

TAddRouterForm::TAddRouterForm(QWidget* parent)
    : QDialog(parent),
      // However the person moves the selection, the edits follow it as after a click.
      ListView1(Named(new ModelList(this, [this] { ListView1Click(ListView1); }), "ListView1")),
      LabelModel(Named(new QLabel("Model:", this), "LabelModel")),
      Edit1(Named(new QLineEdit(this), "Edit1")),
      LabelLoginLink(Named(new QLabel("Login link:", this), "LabelLoginLink")),
      Edit2(Named(new QLineEdit(this), "Edit2")),
      LabelRestartLink(Named(new QLabel("Restart link:", this), "LabelRestartLink")),
      Edit3(Named(new QLineEdit(this), "Edit3")),
      LabelSuchAs(Named(new QLabel("(Such as)", this), "LabelSuchAs")),
      LabelSubmit(Named(new TLinkLabel(this), "LabelSubmit")),
      Bevel1(Named(new QFrame(this), "Bevel1")),
      ButtonAdd(Named(new QPushButton("Add", this), "ButtonAdd")),
      ButtonDelete(Named(new QPushButton("Delete", this), "ButtonDelete")),
      ButtonModify(Named(new QPushButton("Modify", this), "ButtonModify")),
      ButtonClose(Named(new QPushButton("Close", this), "ButtonClose")),
      ImageList1(Named(new TImageList(QSize(16, 16), DrawModelPictures(), this), "ImageList1")) {
  setObjectName(kAddRouterFormName);
  setWindowTitle("Add Router");
  setModal(true);
  setFixedSize(kClientWidth, kClientHeight);

  // One visible column; the paths ride along in two hidden ones.
  ListView1->setGeometry(8, 8, 355, 113);
  ListView1->setColumnCount(3);
  ListView1->header()->setStretchLastSection(false);
  ListView1->setColumnWidth(0, 310);
  ListView1->hideColumn(kLoginColumn);
  ListView1->hideColumn(kRestartColumn);
  ListView1->setHeaderHidden(true);
  ListView1->setRootIsDecorated(false);
  ListView1->setItemsExpandable(false);
  ListView1->setUniformRowHeights(true);
  ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
  ListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  // Rows take icons of the image list's size, 16 by 16.
  ListView1->setIconSize(ImageList1->Size());
  // Copying the active highlight colours into the inactive group keeps the selected row looking
  // selected while an edit has the focus.
  QPalette palette = ListView1->palette();
  for (QPalette::ColorRole role : {QPalette::Highlight, QPalette::HighlightedText}) {
    palette.setColor(QPalette::Inactive, role, palette.color(QPalette::Active, role));
  }
  ListView1->setPalette(palette);
  // The form watches the viewport's mouse presses and releases in eventFilter.
  ListView1->viewport()->installEventFilter(this);
  // Whoever adds a row, it shows the model picture.
  connect(ListView1->model(), &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex& parent, int first, int last) {
            // Rows inserted under another row are left alone. Every top-level row gets the first
            // picture, whether AddRow or other code added it.
            if (parent.isValid()) return;
            for (int i = first; i <= last; ++i) ListView1->topLevelItem(i)->setIcon(0, ImageList1->Icon(0));
          });

  // Each edit's top; its label sits 3 pixels lower so the text lines up with the edit's text.
  const int rows[] = {129, 156, 183};
  const std::pair<QLabel*, QLineEdit*> fields[] = {
      {LabelModel, Edit1}, {LabelLoginLink, Edit2}, {LabelRestartLink, Edit3}};
  for (int i = 0; i < 3; ++i) {
    fields[i].first->setGeometry(8, rows[i] + 3, 94, 16);
    fields[i].first->setBuddy(fields[i].second);
    fields[i].second->setGeometry(104, rows[i], 259, 21);
  }
  LabelSuchAs->setGeometry(104, 207, 259, 16);

  // A link in its own font, which the language's font leaves as it is.
  QFont link_font("Tahoma");
  link_font.setPointSize(8);
  LabelSubmit->setFont(link_font);
  LabelSubmit->setText("Submit to author");
  SetTextColor(LabelSubmit, Qt::blue);
  LabelSubmit->setCursor(Qt::PointingHandCursor);
  LabelSubmit->move(8, 229);
  LabelSubmit->adjustSize();

  Bevel1->setFrameShape(QFrame::HLine);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 252, 355, 2);
  // Example: four 75-pixel buttons and three 8-pixel gaps take 324 pixels, so the first starts at
  // kClientWidth − 332 and the row ends 8 pixels from the right edge.
  int left = kClientWidth - 8 - (4 * 75 + 3 * 8);
  for (QPushButton* button : {ButtonAdd, ButtonDelete, ButtonModify, ButtonClose}) {
    button->setGeometry(left, 261, 75, 25);
    // Enter in an edit presses no button.
    button->setAutoDefault(false);
    left += 75 + 8;
  }

  connect(Edit1, &QLineEdit::textChanged, this, [this] { Edit1Change(Edit1); });
  connect(Edit2, &QLineEdit::textChanged, this, [this] { Edit2Change(Edit2); });
  connect(Edit3, &QLineEdit::textChanged, this, [this] { Edit3Change(Edit3); });
  for (QLineEdit* edit : {Edit1, Edit2, Edit3}) KeepOnOneLine(edit);
  connect(ButtonAdd, &QPushButton::clicked, this, [this] { ButtonAddClick(ButtonAdd); });
  connect(ButtonDelete, &QPushButton::clicked, this, [this] { ButtonDeleteClick(ButtonDelete); });
  connect(ButtonModify, &QPushButton::clicked, this, [this] { ButtonModifyClick(ButtonModify); });
  connect(ButtonClose, &QPushButton::clicked, this, &QDialog::accept);
  connect(LabelSubmit, &TLinkLabel::Click, this, [this] { LabelSubmitClick(LabelSubmit); });
  connect(LabelSubmit, &TLinkLabel::MouseEnter, this, [this] { LabelSubmitMouseEnter(LabelSubmit); });
  connect(LabelSubmit, &TLinkLabel::MouseLeave, this, [this] { LabelSubmitMouseLeave(LabelSubmit); });
  // The buttons start in the state that matches the empty edits.
  UpdateButtons();
}

QString TAddRouterForm::RowModel(const QTreeWidgetItem* row) { return row->text(0); }
QString TAddRouterForm::RowLoginLink(const QTreeWidgetItem* row) { return row->text(kLoginColumn); }
QString TAddRouterForm::RowRestartLink(const QTreeWidgetItem* row) { return row->text(kRestartColumn); }

QTreeWidgetItem* TAddRouterForm::AddRow(const QString& model, const QString& login_link,
                                        const QString& restart_link) {
  // With ListView1 as its parent, the row is appended at the end. This fires rowsInserted, which
  // sets its icon.
  return new QTreeWidgetItem(ListView1, QStringList{model, login_link, restart_link});
}

void TAddRouterForm::FillList(const std::vector<std::string>& router_lines) {
  // clear() runs outside the list's handlers, so dropping the selection makes no person_selected
  // call and the edits keep their text.
  ListView1->clear();
  for (const std::string& line : router_lines) {
    const RouterModel model = ReadRouterModel(line);
    // Rows without user_defined "1" are skipped; only those can be edited here.
    if (model.user_defined != "1") continue;
    AddRow(FromUtf8(model.model), FromUtf8(model.login_link), FromUtf8(model.restart_link));
  }
}

bool TAddRouterForm::CheckLoginLink(const QString& text) { return desk::CheckLoginLink(Utf8(text)); }

bool TAddRouterForm::CheckRestartLink(const QString& text) { return desk::CheckRestartLink(Utf8(text)); }

// RouterFieldsValid checks all three edits together on their UTF-8 bytes.
bool TAddRouterForm::FieldsValid() const {
  return RouterFieldsValid(Utf8(Edit1->text()), Utf8(Edit2->text()), Utf8(Edit3->text()));
}

QTreeWidgetItem* TAddRouterForm::SelectedRow() const {
  const QList<QTreeWidgetItem*> selected = ListView1->selectedItems();
  // Single selection allows at most one row; nullptr when none is selected.
  return selected.isEmpty() ? nullptr : selected.front();
}

int TAddRouterForm::SelectedModelIndex() const {
  const QTreeWidgetItem* row = SelectedRow();
  // Gives -1 when no row is selected or TaskForm is null. Otherwise RouterModelIndex looks the
  // row's model name up in TaskForm->RouterList, so the result is a position in that list, not the
  // row's position here.
  if (row == nullptr || TaskForm == nullptr) return -1;
  return RouterModelIndex(TaskForm->RouterList, Utf8(RowModel(row)));
}

void TAddRouterForm::SetEditsFromRow(const QTreeWidgetItem* row) {
  Edit1->setText(RowModel(row));
  Edit2->setText(RowLoginLink(row));
  Edit3->setText(RowRestartLink(row));
}

void TAddRouterForm::Send(const std::string& command) {
  // Without a MainForm the command is dropped silently.
  if (MainForm == nullptr) return;
  MainForm->SendCommand(command);
}

void TAddRouterForm::UpdateButtons() {
  const bool valid = FieldsValid();
  ButtonAdd->setEnabled(valid);
  const bool selected = SelectedRow() != nullptr;
  ButtonDelete->setEnabled(selected);
  ButtonModify->setEnabled(selected && valid);
}

void TAddRouterForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The link is as wide as its text in the current language.
  LabelSubmit->adjustSize();
  // FormActivate runs on every show and resets the edits to the selected row or to the defaults.
  FormActivate(this);
}

bool TAddRouterForm::eventFilter(QObject* watched, QEvent* e) {
  // Other events (polish, font changes) reach the viewport too: only a
  // mouse event is read as one.
  if (watched == ListView1->viewport() &&
      (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease)) {
    const auto* mouse = static_cast<QMouseEvent*>(e);
    // position() is relative to the viewport, the same coordinates that itemAt takes.
    if (e->type() == QEvent::MouseButtonPress && ListView1->itemAt(mouse->position().toPoint()) == nullptr) {
      // A click beside the rows selects none of them.
      ListView1->clearSelection();
    } else if (e->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
      // A left-button release reads the selected row into the edits again even when the selection
      // did not change. Clicking the row already selected therefore restores edits the person has
      // altered.
      ListView1Click(ListView1);
    }
  }
  // The event is never consumed here, so the list still handles the press and release itself.
  return QDialog::eventFilter(watched, e);
}

// --- Handlers.

void TAddRouterForm::FormActivate(QObject* /*Sender*/) {
  if (const QTreeWidgetItem* row = SelectedRow()) {
    SetEditsFromRow(row);
  } else {
    Edit1->clear();
    // With no row selected the login link starts at "/". ListView1Click instead clears all three
    // edits.
    Edit2->setText("/");
    Edit3->clear();
  }
  UpdateButtons();
}

void TAddRouterForm::ListView1Click(QObject* /*Sender*/) {
  if (const QTreeWidgetItem* row = SelectedRow()) {
    SetEditsFromRow(row);
  } else {
    Edit1->clear();
    Edit2->clear();
    Edit3->clear();
  }
  UpdateButtons();
}

void TAddRouterForm::Edit1Change(QObject* /*Sender*/) { UpdateButtons(); }

void TAddRouterForm::Edit2Change(QObject* /*Sender*/) { UpdateButtons(); }

void TAddRouterForm::Edit3Change(QObject* /*Sender*/) { UpdateButtons(); }

void TAddRouterForm::ButtonAddClick(QObject* /*Sender*/) {
  // Checked again here rather than relying on the button's enabled state.
  if (!FieldsValid()) return;
  Send(AddRouterCommand(Utf8(Edit1->text()), Utf8(Edit2->text()), Utf8(Edit3->text())));
}

void TAddRouterForm::ButtonDeleteClick(QObject* /*Sender*/) {
  // Nothing is sent when SelectedModelIndex gives -1.
  const int index = SelectedModelIndex();
  if (index < 0) return;
  Send(DeleteRouterCommand(index));
}

void TAddRouterForm::ButtonModifyClick(QObject* /*Sender*/) {
  // Modify needs a row, valid edits and a known index. The command carries the old model's index
  // and all three new fields.
  if (SelectedRow() == nullptr || !FieldsValid()) return;
  const int index = SelectedModelIndex();
  if (index < 0) return;
  Send(ModifyRouterCommand(index, Utf8(Edit1->text()), Utf8(Edit2->text()), Utf8(Edit3->text())));
}

void TAddRouterForm::LabelSubmitClick(QObject* /*Sender*/) {
  if (MainForm == nullptr) return;
  // The page is read from MainForm's configuration at each click.
  ShellExecute(this, "open", QString::fromStdString(MainForm->Config().submit_page));
}

void TAddRouterForm::LabelSubmitMouseEnter(QObject* /*Sender*/) {
  // Only the underline changes; the rest of the label's current font stays as set in the
  // constructor.
  QFont f = LabelSubmit->font();
  f.setUnderline(true);
  LabelSubmit->setFont(f);
}

void TAddRouterForm::LabelSubmitMouseLeave(QObject* /*Sender*/) {
  QFont f = LabelSubmit->font();
  f.setUnderline(false);
  LabelSubmit->setFont(f);
}

}  // namespace qv::desk
