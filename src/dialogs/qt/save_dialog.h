#pragma once
// dlgFileSave: the standard Save dialog, set up through the properties the
// runs know (title, default extension, flags, proposed name, filter).

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

class QFileDialog;
class QWidget;

namespace zav::qt {

// Flags values, as the runs combine them.
inline constexpr int kOfnOverwritePrompt = 2;   // ask before an existing file is replaced
inline constexpr int kOfnHideReadOnly = 4;      // no read-only check box
inline constexpr int kOfnPathMustExist = 2048;  // only existing folders are accepted

struct SaveDialogSettings {
  QString DialogTitle;
  QString DefaultExt;  // added to a name typed without an extension; empty adds none
  bool CancelError = false;
  int Flags = 0;
  QString FileName;  // the proposed name in; the chosen name out
  QString Filter;    // "description|pattern|description|pattern..."
  // The same names as the file system's bytes, which need not be UTF-8 (a
  // name from a Windows archive may be Shift-JIS): the proposal's in (empty:
  // FileName's own), the chosen one's out. FileName shows a name as Qt can,
  // so a proposal kept as shown keeps its bytes, and a name typed in the
  // proposal's folder keeps the folder's; what the user typed elsewhere is
  // taken as typed.
  std::string FileNameBytes;
};

// The answer a test gives in place of the user.
struct SaveDialogAnswer {
  bool cancel = false;
  QString fileName;
};

class SaveDialog : public SaveDialogSettings {
 public:
  // Shows the dialog modally over owner. True with FileName set to the chosen
  // path, false when the user cancelled.
  bool ShowSave(QWidget* owner);

  // Forgets the settings, as releasing the control does.
  void Reset() { static_cast<SaveDialogSettings&>(*this) = SaveDialogSettings{}; }

  // For tests: the next ShowSave returns this answer without showing anything,
  // and every ShowSave records the settings it was given.
  void SetNextAnswer(SaveDialogAnswer answer) { nextAnswer_ = std::move(answer); }
  const std::optional<SaveDialogSettings>& LastSettings() const { return lastSettings_; }

 private:
  std::optional<SaveDialogAnswer> nextAnswer_;
  std::optional<SaveDialogSettings> lastSettings_;
};

// What Qt's file dialogs, this one and the Open dialog, do alike: they are
// Qt's own, in our language, also where the desktop offers a native one; the
// side panel is as wide as the Japanese names of its places; sizes and dates
// are written in Japanese whatever the locale; and the types are given by
// FileDialogNameFilters. (They store nothing: see SetUpApplication.)
void PrepareFileDialog(QFileDialog& dialog, const QString& filter);

// "desc|pattern|..." as Qt's name filters: each description shown as it is
// given, "*.*" matching every file, as in the system's dialog of Windows
// (Qt's would hide every name without a dot), and the letters of every
// pattern matched in any case (Qt's would miss "A.ZAV" on Linux).
QStringList FileDialogNameFilters(const QString& filter);

}  // namespace zav::qt
