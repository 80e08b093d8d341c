// TAboutForm: the about box, shown modally from the Help menu: the product
// name and version (fixed), the home page as a link, the rights text.
// Created once at start-up and kept for the whole run.
//
// Threads: the user-interface thread only.
#pragma once

#include <QDialog>
#include <QString>

class QFrame;
class QLabel;
class QPushButton;

namespace qv::desk {

class TLinkLabel;

class TAboutForm : public QDialog {
  Q_OBJECT

 public:
  explicit TAboutForm(QWidget* parent = nullptr);

  static constexpr int kClientWidth = 332;
  static constexpr int kClientHeight = 165;
  static constexpr const char* kProductName = "Quorvane";
  static constexpr const char* kVersion = "1.2";
  // The text of the home-page link.
  static constexpr const char* kHomePageText = "quorvane.example";

  // The address the home-page link opens; set before each showing.
  QString HomePage;

  QFrame* Bevel1;
  QLabel* LabelName;
  QLabel* Image1;
  QLabel* LabelVersion1;
  QLabel* LabelVersion2;
  QLabel* LabelHome1;
  TLinkLabel* LabelHome2;
  QLabel* LabelCopyright;
  QFrame* Bevel2;
  QPushButton* ButtonOk;

  // --- Handlers.
  void FormShow(QObject* Sender);
  void LabelHome2MouseEnter(QObject* Sender);
  void LabelHome2MouseLeave(QObject* Sender);
  void LabelHome2Click(QObject* Sender);

 protected:
  void showEvent(QShowEvent* e) override;
};

}  // namespace qv::desk
