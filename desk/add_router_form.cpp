#include "desk/add_router_form.h"

#include <QLineEdit>
#include <QTreeWidget>

#include "desk/language_texts.h"

namespace qv::desk {

TAddRouterForm::TAddRouterForm(QWidget* parent)
    : QDialog(parent),
      ListView1(new QTreeWidget(this)),
      Edit1(new QLineEdit(this)),
      Edit2(new QLineEdit(this)),
      Edit3(new QLineEdit(this)) {
  setObjectName(kAddRouterFormName);
  setModal(true);
  ListView1->setObjectName("ListView1");
  Edit1->setObjectName("Edit1");
  Edit2->setObjectName("Edit2");
  Edit3->setObjectName("Edit3");
}

void TAddRouterForm::UpdateButtons() {}

}  // namespace qv::desk
