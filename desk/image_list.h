// TImageList: a named list of same-sized pictures, found by object name like
// every other component of a window. The pictures of the desktop program
// are drawn here in code (no picture files ship with it).
//
// Threads: the user-interface thread (pictures are QPixmaps).
#pragma once

#include <QIcon>
#include <QList>
#include <QObject>
#include <QSize>

namespace qv::desk {

class TImageList : public QObject {
 public:
  TImageList(QSize size, QList<QIcon> images, QObject* owner);

  QSize Size() const { return size_; }
  int Count() const { return static_cast<int>(images_.size()); }
  // The picture at `index`; a null icon outside the list.
  QIcon Icon(int index) const;

 private:
  QSize size_;
  QList<QIcon> images_;
};

// The 32 x 32 tool-button pictures, one per button in the tool bar's order:
// Add, Remove, Start, Stop, Properties, Help, About, New Release.
QList<QIcon> DrawToolPictures();

// The 16 x 16 task-row pictures: 0 active task, 1 inactive task.
QList<QIcon> DrawRowPictures();

}  // namespace qv::desk
