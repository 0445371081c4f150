#pragma once
// dlgFileOpen: the standard Open dialog, for one existing file: Qt's own, in
// Japanese, as the Save dialog is.

#include <QString>
#include <QStringList>

class QWidget;

namespace zav::qt {

class OpenDialog {
 public:
  QString DialogTitle;
  QString Filter;    // "description|pattern|description|pattern..."
  QString FileName;  // the chosen file, once ShowOpen has returned true

  // Shows the dialog modally over owner. True with FileName set to the
  // chosen file, false when the user cancelled.
  bool ShowOpen(QWidget* owner);
};

}  // namespace zav::qt
