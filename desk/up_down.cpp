/*
 * Keeps a whole-number position in the range min..max in step with a line edit. Typed text, the
 * two arrow buttons and the Up and Down keys all change position_, and SetPosition is the one
 * place that clamps it and writes it back to the edit.
 */
#include "desk/up_down.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "desk/language_texts.h"

namespace qv::desk {

TUpDown::TUpDown(QLineEdit* associate, int min, int max, QWidget* parent)
    : QWidget(parent),
      associate_(associate),
      min_(min),
      max_(max),
      position_(min),
      up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  for (QToolButton* button : {up_, down_}) {
    // A held arrow keeps clicking, so it keeps stepping.
    button->setAutoRepeat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
    button->setFixedWidth(16);
    layout->addWidget(button);
  }
  up_->setArrowType(Qt::UpArrow);
  down_->setArrowType(Qt::DownArrow);
  connect(up_, &QToolButton::clicked, this, [this] { Step(1); });
  connect(down_, &QToolButton::clicked, this, [this] { Step(-1); });
  // A typed whole number in the range becomes the position at once.
  connect(associate_, &QLineEdit::textChanged, this, [this](const QString& text) {
    // The fallback min_ - 1 fails the range check below, so text that is no whole number leaves
    // position_ as it was.
    const int typed = WholeNumberOr(text.trimmed().toStdString(), min_ - 1);
    if (typed >= min_ && typed <= max_) position_ = typed;
  });
  connect(associate_, &QLineEdit::editingFinished, this, [this] {
    // With range 0..23 and position 7, leaving the edit with "25" shows "7" again.
    if (associate_->text() != QString::number(position_)) SetPosition(position_);
  });
  associate_->installEventFilter(this);
  SetPosition(min);
}

int TUpDown::Position() const { return position_; }

void TUpDown::SetPosition(int position) {
  // At an end a step changes nothing: with max 59, Step(1) from 59 clamps 60 back to 59.
  position_ = std::clamp(position, min_, max_);
  associate_->setText(QString::number(position_));
}

void TUpDown::Step(int by) { SetPosition(Position() + by); }

bool TUpDown::eventFilter(QObject* watched, QEvent* e) {
  if (watched == associate_ && e->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(e)->key();
    if (key == Qt::Key_Up || key == Qt::Key_Down) {
      Step(key == Qt::Key_Up ? 1 : -1);
      // Returning true keeps the key from the edit, which would otherwise handle it too.
      return true;
    }
  }
  return QWidget::eventFilter(watched, e);
}

}  // namespace qv::desk
