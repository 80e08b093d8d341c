#include "desk/line_edit_filter.h"

#include <QKeyEvent>
#include <QKeySequence>
#include <QLineEdit>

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
  }

 private:
  void Filter() {
    if (filtering_) return;  // the filter's own change
    const QString after = edit_->text();
    // What the change brought in lies between the parts before and after it
    // that it left alone.
    const qsizetype shorter = std::min(before_.size(), after.size());
    qsizetype start = 0;
    while (start < shorter && before_[start] == after[start]) ++start;
    qsizetype end = 0;
    while (end < shorter - start && before_[before_.size() - 1 - end] == after[after.size() - 1 - end]) ++end;
    const qsizetype arrived_size = after.size() - start - end;
    const QString arrived = after.mid(start, arrived_size);
    const QString kept = rule_(arrived);
    if (kept == arrived) return;
    const qsizetype cursor = edit_->cursorPosition();
    // The change taken back and made again with what is kept, as one step
    // that undo takes back whole; where undo would take back more (typing
    // before it), the text is set, which the edit cannot undo.
    filtering_ = true;
    const QString before = before_;
    edit_->undo();
    if (edit_->text() == before) {
      edit_->setSelection(static_cast<int>(start), static_cast<int>(before.size() - start - end));
      edit_->insert(kept);
    } else {
      edit_->setText(after.left(start) + kept + after.right(end));
      const qsizetype kept_cursor =
          cursor >= start + arrived_size ? cursor - arrived_size + kept.size() : std::min(cursor, start + kept.size());
      edit_->setCursorPosition(static_cast<int>(kept_cursor));
    }
    filtering_ = false;
  }

  QLineEdit* edit_;
  EditedTextRule rule_;
  QString before_;
  bool filtering_ = false;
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
