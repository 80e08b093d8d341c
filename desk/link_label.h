// TLinkLabel: a label that acts as a link. It reports a click (a left-button
// press and release on it) and the mouse entering and leaving it, so that its
// window can open the address and change the label's look.
//
// Threads: the user-interface thread only.
#pragma once

#include <QLabel>

namespace qv::desk {

class TLinkLabel : public QLabel {
  Q_OBJECT

 public:
  explicit TLinkLabel(QWidget* parent = nullptr);

 signals:
  void Click();
  void MouseEnter();
  void MouseLeave();

 protected:
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void enterEvent(QEnterEvent* e) override;
  void leaveEvent(QEvent* e) override;

 private:
  bool pressed_ = false;
};

// Sets the colour that a label's text is drawn in.
void SetTextColor(QWidget* label, const QColor& color);

}  // namespace qv::desk
