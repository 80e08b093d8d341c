/*
 * Paints every picture in code: each entry is a lambda that Draw runs on a transparent square
 * pixmap with antialiasing, usually a coloured Disc with white strokes or a Letter on top. All
 * sizes are fractions of the side, so the same drawing scales. DrawToolPictures and
 * DrawRowPictures return these icons in a fixed order whose positions are the indices callers look
 * up. TImageList only stores such a list with its size and answers lookups, giving a null icon for
 * an index out of range.
 */
#include "desk/image_list.h"

#include <QFont>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

#include <functional>

namespace qv::desk {
namespace {

const QColor kGreen(0x2e, 0x9d, 0x3c);
const QColor kRed(0xc8, 0x32, 0x2b);
const QColor kBlue(0x2a, 0x6f, 0xc9);
const QColor kOrange(0xe8, 0x8a, 0x1a);
const QColor kGrey(0x8c, 0x8c, 0x8c);

QIcon Draw(int side, const std::function<void(QPainter&, double)>& paint) {
  QPixmap pixmap(side, side);
  // The transparent fill keeps the corners outside a disc see-through.
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  paint(p, side);
  // The painter is ended so the drawing is finished before the icon takes the pixmap.
  p.end();
  return QIcon(pixmap);
}

// A filled disc with a darker rim, inset a little from the edge.
void Disc(QPainter& p, double side, const QColor& color) {
  // At side 32 the inset is 1.92, the disc 28.16 across and the rim pen 1.6 wide.
  const double inset = side * 0.06;
  p.setPen(QPen(color.darker(130), side / 20.0));
  p.setBrush(color);
  p.drawEllipse(QRectF(inset, inset, side - 2 * inset, side - 2 * inset));
}

QPen WhitePen(double width) {
  return QPen(Qt::white, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

void Letter(QPainter& p, double side, const QString& text) {
  QFont font("DejaVu Sans");
  font.setBold(true);
  // The glyph is 62% of the side: 32 gives 19.84, truncated to 19 pixels.
  font.setPixelSize(static_cast<int>(side * 0.62));
  p.setFont(font);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, side, side), Qt::AlignCenter, text);
}

}  // namespace

TImageList::TImageList(QSize size, QList<QIcon> images, QObject* owner)
    : QObject(owner), size_(size), images_(std::move(images)) {}

QIcon TImageList::Icon(int index) const {
  // Negative indices and those from Count() up both give the null icon.
  return index >= 0 && index < Count() ? images_[index] : QIcon();
}

QList<QIcon> DrawToolPictures() {
  constexpr int kSide = 32;
  return {
      Draw(kSide, [](QPainter& p, double s) {  // Add: a plus
        Disc(p, s, kGreen);
        // The plus arms run from 28% to 72% of the side, 8.96 to 23.04 at 32, with round caps 4
        // wide.
        p.setPen(WhitePen(s / 8));
        p.drawLine(QPointF(s / 2, s * 0.28), QPointF(s / 2, s * 0.72));
        p.drawLine(QPointF(s * 0.28, s / 2), QPointF(s * 0.72, s / 2));
      }),
      Draw(kSide, [](QPainter& p, double s) {  // Remove: a cross
        Disc(p, s, kRed);
        p.setPen(WhitePen(s / 8));
        p.drawLine(QPointF(s * 0.33, s * 0.33), QPointF(s * 0.67, s * 0.67));
        p.drawLine(QPointF(s * 0.67, s * 0.33), QPointF(s * 0.33, s * 0.67));
      }),
      Draw(kSide, [](QPainter& p, double s) {  // Start: a play triangle
        Disc(p, s, kGreen);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawPolygon(QPolygonF({QPointF(s * 0.38, s * 0.28), QPointF(s * 0.74, s / 2), QPointF(s * 0.38, s * 0.72)}));
      }),
      Draw(kSide, [](QPainter& p, double s) {  // Stop: a square
        Disc(p, s, kRed);
        p.setPen(Qt::NoPen);
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(s * 0.32, s * 0.32, s * 0.36, s * 0.36), s / 20, s / 20);
      }),
      Draw(kSide, [](QPainter& p, double s) {  // Properties: a sheet with lines
        p.setPen(QPen(kGrey.darker(150), s / 24));
        p.setBrush(QColor(0xfa, 0xfa, 0xf5));
        p.drawRect(QRectF(s * 0.18, s * 0.08, s * 0.64, s * 0.84));
        p.setPen(QPen(kBlue, s / 16, Qt::SolidLine, Qt::RoundCap));
        // Four ruled lines at 26%, 42%, 58% and 74% of the height, inside the sheet that spans 18%
        // to 82% across.
        for (double y : {0.26, 0.42, 0.58, 0.74}) p.drawLine(QPointF(s * 0.3, s * y), QPointF(s * 0.7, s * y));
      }),
      Draw(kSide, [](QPainter& p, double s) {  // Help: a question mark
        Disc(p, s, kBlue);
        Letter(p, s, "?");
      }),
      Draw(kSide, [](QPainter& p, double s) {  // About: an information sign
        Disc(p, s, kBlue);
        Letter(p, s, "i");
      }),
      Draw(kSide, [](QPainter& p, double s) {  // New release: a downward arrow
        Disc(p, s, kOrange);
        p.setPen(WhitePen(s / 9));
        p.drawLine(QPointF(s / 2, s * 0.25), QPointF(s / 2, s * 0.72));
        p.drawPolyline(QPolygonF({QPointF(s * 0.3, s * 0.52), QPointF(s / 2, s * 0.72), QPointF(s * 0.7, s * 0.52)}));
      }),
  };
}

QList<QIcon> DrawRowPictures() {
  // At 16 pixels the white strokes are s/7, about 2.29 wide.
  constexpr int kSide = 16;
  return {
      Draw(kSide, [](QPainter& p, double s) {  // active: a tick
        Disc(p, s, kGreen);
        p.setPen(WhitePen(s / 7));
        p.drawPolyline(QPolygonF({QPointF(s * 0.28, s * 0.52), QPointF(s * 0.44, s * 0.68), QPointF(s * 0.72, s * 0.34)}));
      }),
      Draw(kSide, [](QPainter& p, double s) {  // inactive: a pause sign
        Disc(p, s, kGrey);
        p.setPen(WhitePen(s / 7));
        p.drawLine(QPointF(s * 0.4, s * 0.32), QPointF(s * 0.4, s * 0.68));
        p.drawLine(QPointF(s * 0.6, s * 0.32), QPointF(s * 0.6, s * 0.68));
      }),
  };
}

}  // namespace qv::desk
