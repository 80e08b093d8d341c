#include "desk/line_edit_filter.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QMenu>
#include <QMetaMethod>

#include <algorithm>
#include <utility>

namespace qv::desk {
namespace {

// Watches one edit: knows its text before each change, so that only what a
// change brought in is filtered.
class EditedTextFilter : public QObject {
 public:
  EditedTextFilter(QLineEdit* edit, EditedTextRule rule)
      : QObject(edit), edit_(edit), rule_(std::move(rule)), before_(edit->text()) {
    // The edit's own text, not the signal's: a change that this filter
    // replaced is still announced with the text it replaced.
    connect(edit, &QLineEdit::textChanged, this, [this] { before_ = edit_->text(); });
    connect(edit, &QLineEdit::textEdited, this, [this] { Filter(); });
    // Undo and redo announce their change as an edit too: the keys and the
    // context menu's items are taken here, so that they pass unfiltered.
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* /*watched*/, QEvent* e) override {
    if (e->type() == QEvent::KeyPress) {
      const auto* key = static_cast<QKeyEvent*>(e);
      if (key->matches(QKeySequence::Undo)) return Unfiltered(&QLineEdit::undo);
      if (key->matches(QKeySequence::Redo)) return Unfiltered(&QLineEdit::redo);
    } else if (e->type() == QEvent::ContextMenu && edit_->contextMenuPolicy() == Qt::DefaultContextMenu) {
      ShowContextMenu(static_cast<QContextMenuEvent*>(e)->globalPos());
      return true;
    }
    return false;
  }

 private:
  // Undo and redo bring back text the field held (a stored text the rule
  // would refuse included), so they pass as they are.
  bool Unfiltered(void (QLineEdit::*step)()) {
    unfiltered_ = true;
    (edit_->*step)();
    unfiltered_ = false;
    return true;
  }

  // The edit's own context menu, its Undo and Redo going through Unfiltered.
  void ShowContextMenu(const QPoint& at) {
    QMenu* menu = edit_->createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    const QMetaMethod triggered = QMetaMethod::fromSignal(&QAction::triggered);
    const QMetaObject& edit_class = QLineEdit::staticMetaObject;
    for (QAction* action : menu->actions()) {
      for (const auto& [slot, step] : {std::pair{"undo()", &QLineEdit::undo}, std::pair{"redo()", &QLineEdit::redo}}) {
        if (disconnect(action, triggered, edit_, edit_class.method(edit_class.indexOfSlot(slot)))) {
          connect(action, &QAction::triggered, this, [this, step = step] { Unfiltered(step); });
        }
      }
    }
    menu->popup(at);
  }

  void Filter() {
    if (unfiltered_) return;  // the filter's own change, an undo or a redo
    // What the change brought in lies between the parts before and after it
    // that it left alone.
    const QString after = edit_->text();
    const auto [start, end] = Unchanged(before_, after);
    const QString arrived = after.mid(start, after.size() - start - end);
    const QString kept = rule_(arrived);
    if (kept == arrived) return;
    // The change taken back and made again with what is kept, as one step
    // that undo takes back whole.
    unfiltered_ = true;
    const QString before = before_;
    edit_->undo();
    if (edit_->text() != before) {
      // The undo took back the typing before the change too: that typing is
      // made again as a step of its own, and a move of the cursor ends it.
      Replace(before);
      edit_->home(false);
      edit_->end(false);
    }
    edit_->setSelection(static_cast<int>(start), static_cast<int>(before.size() - start - end));
    edit_->insert(kept);
    unfiltered_ = false;
  }

  // The lengths of the parts at the start and at the end that `a` and `b`
  // share, not overlapping.
  static std::pair<qsizetype, qsizetype> Unchanged(const QString& a, const QString& b) {
    const qsizetype shorter = std::min(a.size(), b.size());
    qsizetype start = 0;
    while (start < shorter && a[start] == b[start]) ++start;
    qsizetype end = 0;
    while (end < shorter - start && a[a.size() - 1 - end] == b[b.size() - 1 - end]) ++end;
    return {start, end};
  }

  // Makes the edit's text `text` in one step that replaces only what differs.
  void Replace(const QString& text) {
    const QString now = edit_->text();
    const auto [start, end] = Unchanged(now, text);
    edit_->setSelection(static_cast<int>(start), static_cast<int>(now.size() - start - end));
    edit_->insert(text.mid(start, text.size() - start - end));
  }

  QLineEdit* edit_;
  EditedTextRule rule_;
  QString before_;
  bool unfiltered_ = false;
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
