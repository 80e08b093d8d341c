// Rules for what a person puts into a line edit, however the text arrives:
// typed, pasted, dropped or committed by an input method. Text that the
// program sets (setText) is left as it is, so a stored value is shown and
// sent back unchanged.
//
// Threads: the user-interface thread only.
#pragma once

#include <QString>

#include <functional>

class QKeyEvent;
class QLineEdit;

namespace qv::desk {

// Maps the characters that one edit brought in to the characters kept.
using EditedTextRule = std::function<QString(const QString& arrived)>;

// From now on every change the person makes to `edit` keeps only what `rule`
// makes of the characters that change brought in; the rest of the text and
// the cursor's place among the kept characters stay. Undo and redo (their
// keys, the context menu's items) bring back the text the edit held, stored
// text included, unfiltered. The rule lives as long as the edit.
void FilterEditedText(QLineEdit* edit, EditedTextRule rule);

// `text` on one line: each line break ("\r\n", "\r" or "\n") and each tab
// becomes one space.
QString OneLine(const QString& text);

// Whether `key` is one of a line edit's editing keys: select all, copy,
// cut, paste, undo or redo, by the platform's bindings (Ctrl+A, Ctrl+C,
// Shift+Insert ...). Such a key types no character of its own, so a filter
// of typed characters lets it through; what it brings in (a paste) is edited
// text and passes FilterEditedText.
bool IsEditingKey(const QKeyEvent* key);

// A single-line field: pasted line breaks and tabs become spaces.
void KeepOnOneLine(QLineEdit* edit);

}  // namespace qv::desk
