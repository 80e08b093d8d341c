/*
 * Builds the about box with fixed geometry: the product name, program picture, version and
 * home-page link inside a sunken box, with an OK button below. Each time it is shown, the name
 * labels are sized in the current font and the value column moves right of the wider one; the link
 * then gets a pointing cursor. Hovering the link turns it blue and underlined. Leaving restores
 * the window text colour and the default font. Clicking opens HomePage through ShellExecute.
 */
#include "desk/about_form.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <algorithm>

#include "desk/image_list.h"
#include "desk/language_texts.h"
#include "desk/link_label.h"
#include "desk/named_control.h"
#include "desk/shell_execute.h"

namespace qv::desk {
namespace {

// Where the version and the home page's link begin.
constexpr int kValueColumn = 85;

}  // namespace

TAboutForm::TAboutForm(QWidget* parent)
    : QDialog(parent),
      Bevel1(Named(new QFrame(this), "Bevel1")),
      LabelName(Named(new QLabel(kProductName, this), "LabelName")),
      Image1(Named(new QLabel(this), "Image1")),
      LabelVersion1(Named(new QLabel("Version:", this), "LabelVersion1")),
      LabelVersion2(Named(new QLabel(kVersion, this), "LabelVersion2")),
      LabelHome1(Named(new QLabel("Home page:", this), "LabelHome1")),
      LabelHome2(Named(new TLinkLabel(this), "LabelHome2")),
      LabelCopyright(Named(new QLabel("Copyright", this), "LabelCopyright")),
      Bevel2(Named(new QFrame(this), "Bevel2")),
      ButtonOk(Named(new QPushButton("OK", this), "ButtonOk")) {
  setObjectName(kAboutFormName);
  setWindowTitle("About");
  setModal(true);
  // Every child below is placed at absolute coordinates inside this fixed client size.
  setFixedSize(kClientWidth, kClientHeight);

  Bevel1->setFrameShape(QFrame::Box);
  Bevel1->setFrameShadow(QFrame::Sunken);
  Bevel1->setGeometry(8, 8, 316, 110);

  // The product name in its own font, which the language's font leaves as it is.
  QFont name_font("Tahoma");
  name_font.setPixelSize(13);
  LabelName->setFont(name_font);
  LabelName->move(24, 16);
  LabelName->adjustSize();

  Image1->setGeometry(240, 16, 64, 64);
  Image1->setPixmap(DrawProgramPicture().pixmap(64, 64));

  for (QLabel* label : {LabelVersion1, LabelVersion2, LabelHome1, static_cast<QLabel*>(LabelHome2)}) {
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  }
  LabelVersion1->setGeometry(24, 51, 60, 16);
  // The value labels are only moved here; adjustSize makes each as wide as its text, so a long
  // version is not cut off.
  LabelVersion2->move(kValueColumn, 51);
  LabelVersion2->adjustSize();
  LabelHome1->setGeometry(24, 70, 60, 16);
  LabelHome2->setText(kHomePageText);
  LabelHome2->move(kValueColumn, 70);
  LabelHome2->adjustSize();
  LabelCopyright->setGeometry(24, 89, 292, 28);
  LabelCopyright->setWordWrap(true);
  LabelCopyright->setAlignment(Qt::AlignLeft | Qt::AlignTop);

  Bevel2->setFrameShape(QFrame::HLine);
  Bevel2->setFrameShadow(QFrame::Sunken);
  Bevel2->setGeometry(8, 124, 316, 2);
  ButtonOk->setGeometry(120, 132, 75, 25);
  ButtonOk->setDefault(true);

  connect(ButtonOk, &QPushButton::clicked, this, &QDialog::accept);
  // Hover and click signals of the link are routed to the handlers, each given the label as
  // sender.
  connect(LabelHome2, &TLinkLabel::MouseEnter, this, [this] { LabelHome2MouseEnter(LabelHome2); });
  connect(LabelHome2, &TLinkLabel::MouseLeave, this, [this] { LabelHome2MouseLeave(LabelHome2); });
  connect(LabelHome2, &TLinkLabel::Click, this, [this] { LabelHome2Click(LabelHome2); });
}

void TAboutForm::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  // The labels are as wide as their texts in the current font, and the
  // values stand right of the longer name when the font makes it wider.
  for (QLabel* label : {LabelVersion1, LabelHome1}) label->adjustSize();
  // Example: if the longer name label ends at x = 91, the column becomes max(85, 97, …) = 97. With
  // a narrow font both ends stay below 79, and the column stays at 85.
  const int column = std::max({kValueColumn, LabelVersion1->geometry().right() + 6, LabelHome1->geometry().right() + 6});
  LabelVersion2->move(column, LabelVersion2->y());
  LabelHome2->move(column, LabelHome2->y());
  for (QLabel* label : {LabelVersion2, static_cast<QLabel*>(LabelHome2)}) label->adjustSize();
  // FormShow runs after the layout, as the last step of every show.
  FormShow(this);
}

void TAboutForm::FormShow(QObject* /*Sender*/) { LabelHome2->setCursor(Qt::PointingHandCursor); }

void TAboutForm::LabelHome2MouseEnter(QObject* /*Sender*/) {
  SetTextColor(LabelHome2, Qt::blue);
  // Only the underline is the label's own: name and size follow the window.
  QFont underlined;
  underlined.setUnderline(true);
  LabelHome2->setFont(underlined);
}

void TAboutForm::LabelHome2MouseLeave(QObject* /*Sender*/) {
  // The colour returns to the dialog's own window text colour, not to a fixed one.
  SetTextColor(LabelHome2, palette().color(QPalette::WindowText));
  // A default-constructed QFont drops the underline and restores the default font.
  LabelHome2->setFont(QFont());
}

// Opens HomePage, which is not necessarily the displayed kHomePageText.
void TAboutForm::LabelHome2Click(QObject* /*Sender*/) { ShellExecute(this, "open", HomePage); }

}  // namespace qv::desk
