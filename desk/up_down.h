// TUpDown: a pair of up and down arrows attached to an edit that shows a
// number. The position follows the edit's text whenever that is a whole
// number in the range and keeps its last value otherwise; the arrows (and the Up and Down keys in
// the edit) move it by one, stopping at the ends, and write it to the edit.
// When the edit loses the focus with a text that is no position, the edit
// shows the position again, so the text never differs from what is taken.
//
// Threads: the user-interface thread only.
#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace qv::desk {

class TUpDown : public QWidget {
  Q_OBJECT

 public:
  // Attaches to `associate`, which must outlive this control.
  TUpDown(QLineEdit* associate, int min, int max, QWidget* parent);

  int Min() const { return min_; }
  int Max() const { return max_; }
  QLineEdit* Associate() const { return associate_; }

  int Position() const;
  // Clamped to the range; the edit then shows it.
  void SetPosition(int position);

  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  void Step(int by);

  QLineEdit* associate_;
  int min_;
  int max_;
  int position_;
  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace qv::desk
