/*
 * Turns a label into a link by remembering whether a press was made with the left button. A
 * release emits Click only when that press began on the label and the release lands inside its
 * rectangle. Entering and leaving are reported after the base handling, and SetTextColor changes
 * the WindowText role the label draws with.
 */
#include "desk/link_label.h"

#include <QMouseEvent>

namespace qv::desk {

TLinkLabel::TLinkLabel(QWidget* parent) : QLabel(parent) {}

void TLinkLabel::mousePressEvent(QMouseEvent* e) {
  pressed_ = e->button() == Qt::LeftButton;
  QLabel::mousePressEvent(e);
}

void TLinkLabel::mouseReleaseEvent(QMouseEvent* e) {
  // A press that started elsewhere, or a release dragged outside the label, gives no Click.
  const bool click = pressed_ && e->button() == Qt::LeftButton && rect().contains(e->position().toPoint());
  pressed_ = false;
  QLabel::mouseReleaseEvent(e);
  if (click) emit Click();
}

void TLinkLabel::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  emit MouseEnter();
}

void TLinkLabel::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  emit MouseLeave();
}

void SetTextColor(QWidget* label, const QColor& color) {
  QPalette palette = label->palette();
  palette.setColor(QPalette::WindowText, color);
  label->setPalette(palette);
}

}  // namespace qv::desk
