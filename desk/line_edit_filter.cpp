#include "desk/line_edit_filter.h"

#include <QAction>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>
#include <QMimeData>
#include <QMouseEvent>

#include <utility>

namespace qv::desk {
namespace {

// Whether the edit types `key`'s text, as its own key handling decides: a
// text that does not start with a control character, on a key without Ctrl
// (or with Ctrl and Alt, as AltGr is on some keyboards).
bool TypesText(const QKeyEvent& key) {
  const QString text = key.text();
  if (text.isEmpty() || text.front().category() == QChar::Other_Control) return false;
  const Qt::KeyboardModifiers modifiers = key.modifiers();
  return modifiers != Qt::ControlModifier && modifiers != (Qt::ControlModifier | Qt::ShiftModifier);
}

// Stands between one edit and what a person puts into it: each way text
// arrives is taken before the edit applies it, and only what the rule keeps
// reaches the edit, so the edit's undo history never holds a refused
// character.
class EditedTextFilter : public QObject {
 public:
  EditedTextFilter(QLineEdit* edit, EditedTextRule rule) : QObject(edit), edit_(edit), rule_(std::move(rule)) {
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* e) override {
    if (edit_->isReadOnly()) return false;
    switch (e->type()) {
      case QEvent::KeyPress:
        return KeyPress(static_cast<QKeyEvent*>(e));
      case QEvent::InputMethod:
        return InputMethod(static_cast<QInputMethodEvent*>(e));
      case QEvent::MouseButtonRelease:
        return MiddleClick(static_cast<QMouseEvent*>(e));
      case QEvent::Drop:
        return Drop(static_cast<QDropEvent*>(e));
      case QEvent::ContextMenu:
        if (edit_->contextMenuPolicy() != Qt::DefaultContextMenu) return false;
        ShowContextMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
        return true;
      default:
        return false;
    }
  }

 private:
  bool KeyPress(QKeyEvent* key) {
    if (key->matches(QKeySequence::Paste)) {
      // Ctrl+Shift+Insert is a paste key only on X11's bindings, which paste
      // the selection with it.
      const bool selection =
          key->keyCombination() == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Insert);
      Paste(selection ? QClipboard::Selection : QClipboard::Clipboard);
      return true;
    }
    if (!TypesText(*key)) return false;
    const QString kept = rule_(key->text());
    if (kept == key->text()) return false;
    if (!kept.isEmpty()) {
      QKeyEvent typed(QEvent::KeyPress, key->key(), key->modifiers(), kept, key->isAutoRepeat(), key->count());
      SeparateStep();
      Forward(&typed);
    }
    return true;
  }

  // An input method's commit; its composing text (shown, not yet entered)
  // passes as it is.
  bool InputMethod(QInputMethodEvent* input) {
    // A move of the cursor would enter what is being composed.
    const bool composing = composing_;
    composing_ = !input->preeditString().isEmpty();
    const QString kept = rule_(input->commitString());
    if (kept == input->commitString()) return false;
    // Refused whole, the commit still takes the selection away, which the
    // edit leaves when a commit brings nothing.
    if (kept.isEmpty()) InsertStep(QString());
    QInputMethodEvent filtered(input->preeditString(), input->attributes());
    filtered.setCommitString(kept, input->replacementStart(), input->replacementLength());
    if (!kept.isEmpty() && !composing) SeparateStep();
    Forward(&filtered);
    input->setAccepted(filtered.isAccepted());
    return true;
  }

  // Where the platform has a selection to paste, the middle button pastes
  // it at the place its press put the cursor.
  bool MiddleClick(const QMouseEvent* click) {
    if (click->button() != Qt::MiddleButton || !QGuiApplication::clipboard()->supportsSelection()) return false;
    edit_->deselect();
    Paste(QClipboard::Selection);
    return true;
  }

  bool Drop(QDropEvent* drop) {
    const QString text = drop->mimeData()->text();
    const QString kept = rule_(text);
    if (kept == text) return false;
    if (kept.isEmpty()) {
      drop->ignore();
      return true;
    }
    QMimeData data;
    data.setText(kept);
    QDropEvent filtered(drop->position(), drop->possibleActions(), &data, drop->buttons(), drop->modifiers());
    SeparateStep();
    Forward(&filtered);
    drop->setDropAction(filtered.dropAction());
    drop->setAccepted(filtered.isAccepted());
    return true;
  }

  // The edit's own context menu, its Paste going through Paste. (Its submenu
  // of Unicode control characters, which inserts past any filter, is offered
  // only where the platform asks for right-to-left extensions; X11 never
  // does.)
  void ShowContextMenu(const QPoint& at) {
    QMenu* menu = edit_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    const QMetaObject& edit_class = QLineEdit::staticMetaObject;
    const QMetaMethod paste = edit_class.method(edit_class.indexOfSlot("paste()"));
    for (QAction* action : menu->actions()) {
      if (disconnect(action, triggered, edit_, paste)) {
        connect(action, &QAction::triggered, this, [this] { Paste(QClipboard::Clipboard); });
      }
    }
    menu->popup(at);
  }

  // A paste as the edit makes one, of what the rule keeps of the whole
  // pasted text.
  void Paste(QClipboard::Mode mode) { InsertStep(rule_(QGuiApplication::clipboard()->text(mode))); }

  // Puts `kept` in place of the selection, a step of its own in the edit's
  // undo history: with nothing kept the selection still goes. Nothing kept
  // and nothing selected changes nothing and leaves no step.
  void InsertStep(const QString& kept) {
    if (kept.isEmpty() && !edit_->hasSelectedText()) return;
    SeparateStep();
    edit_->insert(kept);
    SeparateStep();
  }

  // Ends the undo step the edit is in, so that what comes next is undone by
  // itself. A move of the cursor there and back ends it; clearing an empty
  // text does, changing nothing. A selection is kept: replacing it ends the
  // step anyway.
  void SeparateStep() {
    if (edit_->hasSelectedText()) return;
    if (edit_->text().isEmpty()) {
      edit_->clear();
      return;
    }
    const int at = edit_->cursorPosition();
    edit_->setCursorPosition(at > 0 ? at - 1 : at + 1);
    edit_->setCursorPosition(at);
  }

  // Gives the edit `e` in place of the event taken. Straight to the edit:
  // the application is delivering the event taken (a drop's target
  // included), and `e` passes the edit's other filters as they would let
  // through what the rule keeps.
  void Forward(QEvent* e) { static_cast<QObject*>(edit_)->event(e); }

  QLineEdit* edit_;
  EditedTextRule rule_;
  bool composing_ = false;
};

}  // namespace

void FilterEditedText(QLineEdit* edit, EditedTextRule rule) { new EditedTextFilter(edit, std::move(rule)); }

QString OneLine(const QString& text) {
  QString line;
  line.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const QChar c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;  // "\r\n": the "\n" counts
    line += c == '\r' || c == '\n' || c == '\t' ? QChar(' ') : c;
  }
  return line;
}

void KeepOnOneLine(QLineEdit* edit) { FilterEditedText(edit, OneLine); }

bool IsEditingKey(const QKeyEvent* key) {
  for (const QKeySequence::StandardKey editing : {QKeySequence::SelectAll, QKeySequence::Copy, QKeySequence::Cut,
                                                  QKeySequence::Paste, QKeySequence::Undo, QKeySequence::Redo}) {
    if (key->matches(editing)) return true;
  }
  return false;
}

}  // namespace qv::desk
