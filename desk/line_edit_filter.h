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

// Maps the characters that one entry brings in to the characters kept.
using EditedTextRule = std::function<QString(const QString& arrived)>;

// From now on every entry the person makes in `edit` brings in only what
// `rule` makes of the whole text it brings: the keys typed, a paste (its
// keys, the context menu's Paste, a middle click's X selection), a drop, an
// input method's commit. What is kept takes the place of the selection, as
// the entry would, even when nothing is: a paste or a commit refused whole
// takes the selection away. A typed key refused whole is refused as a key,
// and a drop goes where it is dropped, never over the selection: refused
// whole, they change nothing. With nothing selected an entry refused whole
// changes nothing. The rest of the text stays as it is.
//
// The entry is filtered before the edit applies it, not taken back after:
// so the edit's undo history holds only texts the field showed, and undo
// and redo (their keys, the context menu's items) bring back exactly those,
// stored text the rule would refuse included, never a refused character.
// An entry the rule changed is an undo step of its own; a paste always is.
// The program's own calls of the edit's insert() and paste() pass as they
// are. The rule lives as long as the edit.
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
