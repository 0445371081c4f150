/*
 * Builds the version dialog from the shared texts and twips layout, and paints its separator by
 * hand. The constructor fixes scale_ first, places each widget with it, and paintEvent uses it
 * again so that the lines grow with the widgets. The two version lines share one value column,
 * computed once both labels exist. The system-information button leads to StartSysInfo, which
 * works through registry_ and starter_, whether these were passed in or made here.
 */
#include "dialogs/qt/frm_about.h"

#include <QFontMetricsF>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyle>
#include <QtMath>
#include <algorithm>

#include "dialogs/qt/message_box.h"
#include "dialogs/qt/ui.h"
#include "dialogs/qt/window_manager.h"
#include "format/protected_file.h"
#include "version/version.h"

namespace zav::qt {
namespace {

const QString kUnavailable = FromUtf8(sysinfo::kUnavailable);

// Must equal dialogs::kVersionValueMarker, which the text builders write: without a match indexOf
// gives -1, and left(-1) is the whole text.
const QString kValueMarker = QStringLiteral("Ver.");

// A version line whose value, from "Ver." on, starts at a given column. The
// texts' runs of spaces line the two values up in ＭＳ Ｐゴシック only; this
// lines them up in whatever font the labels get, and the texts stay as
// they are.
class VersionLabel : public OneLineLabel {
 public:
  using OneLineLabel::OneLineLabel;
  // In pixels from the line's origin; the constructor sets it alike in both labels.
  int valueColumn = 0;

  // Width of the text before the marker, rounded up so that the value never starts on the lead's
  // last pixel. Leads of 120.3 and 131.6 give 121 and 132, and both values then start at 132.
  int LeadWidth() const {
    return qCeil(
        QFontMetricsF(font()).horizontalAdvance(text().left(text().indexOf(kValueMarker))));
  }

 protected:
  // Draws the line in two pieces, moving only the value; text() itself stays whole.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    const QString all = text();
    const auto at = all.indexOf(kValueMarker);
    const QPointF origin = LineOrigin();
    DrawAt(painter, origin, all.left(at));
    DrawAt(painter, origin + QPointF(valueColumn, 0), all.mid(at));
  }
};

}  // namespace

// A system object is made only where null was passed, and the own pointers hold it for the
// dialog's lifetime; a passed one is not owned. registry_ and starter_ read the own pointers, so
// those must stay declared before them in the class. The widgets are children of the dialog, which
// deletes them.
frmAbout::frmAbout(QWidget* owner, sysinfo::RegistryReader* registry,
                   sysinfo::ProgramStarter* starter)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint |
                         Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                         Qt::WindowCloseButtonHint),
      ownRegistry_(registry == nullptr ? platform::SystemRegistry() : nullptr),
      ownStarter_(starter == nullptr ? platform::SystemProgramStarter() : nullptr),
      registry_(registry != nullptr ? registry : ownRegistry_.get()),
      starter_(starter != nullptr ? starter : ownStarter_.get()) {
  setWindowTitle(FromUtf8(dialogs::text::kAboutTitle));
  // Needed before the first Twips call. At scale 1 and 15 twips to a pixel, the client area of
  // 5865 x 3015 is 391 x 201 pixels.
  scale_ = LayoutScaleOf(font(), dialogs::layout::kDialogPoints);
  setFixedSize(Twips(dialogs::layout::kAboutClient, scale_));

  // The picture box sizes itself to its 32 x 32 picture inside a sunken border.
  picIcon_ = new QLabel(this);
  picIcon_->setGeometry(Twips(dialogs::layout::kAboutIcon, scale_));
  picIcon_->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  // At scale 1 the box is 540 / 15 = 36 pixels wide: 32 of picture and 2 of border on each side.
  picIcon_->setLineWidth(2);
  picIcon_->setAlignment(Qt::AlignCenter);
  // Without this the label would not paint the Window colour that ApplyColours gives it.
  picIcon_->setAutoFillBackground(true);
  picIcon_->setPixmap(ApplicationPixmap(32));

  lblTitle_ = new QLabel(kAppTitle, this);
  lblTitle_->setGeometry(Twips(dialogs::layout::kAboutTitle, scale_));
  lblTitle_->setFont(
      JapaneseFont(FromUtf8(dialogs::text::kLabelFont), dialogs::layout::kAboutTitlePoints, true));

  auto* product = new VersionLabel(
      FromUtf8(dialogs::ProductVersionText(version::kMajor, version::kMinor, version::kPatch)),
      this);
  product->setGeometry(Twips(dialogs::layout::kAboutVersion, scale_));
  auto* fileFormat = new VersionLabel(FromUtf8(dialogs::FormatVersionText(format::kVersion)), this);
  fileFormat->setGeometry(Twips(dialogs::layout::kAboutFormat, scale_));
  // The wider lead sets the column for both, so neither value overlaps its own lead.
  product->valueColumn = fileFormat->valueColumn =
      std::max(product->LeadWidth(), fileFormat->LeadWidth());
  lblVersion_[0] = product;
  lblVersion_[1] = fileFormat;

  lblCopyright_ = new OneLineLabel(FromUtf8(dialogs::text::kCopyright), this);
  lblCopyright_->setGeometry(Twips(dialogs::layout::kAboutCopyright, scale_));

  lblDisclaimer_ = new QLabel(FromUtf8(dialogs::text::kDisclaimer), this);
  lblDisclaimer_->setGeometry(Twips(dialogs::layout::kAboutDisclaimer, scale_));
  lblDisclaimer_->setWordWrap(true);
  lblDisclaimer_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Has to follow the creation of the icon, title and disclaimer labels, whose pointers it uses.
  ApplyColours();

  cmdOK_ = new QPushButton(FromUtf8(dialogs::text::kOK), this);
  cmdOK_->setGeometry(Twips(dialogs::layout::kAboutOK, scale_));
  cmdOK_->setDefault(true);
  cmdSysInfo_ = new QPushButton(FromUtf8(dialogs::text::kSysInfo), this);
  cmdSysInfo_->setGeometry(Twips(dialogs::layout::kAboutSysInfo, scale_));
  setTabOrder(cmdOK_, cmdSysInfo_);
  NameButtonsForScreenReaders(this);

  connect(cmdOK_, &QPushButton::clicked, this, &QDialog::accept);
  connect(cmdSysInfo_, &QPushButton::clicked, this, &frmAbout::StartSysInfo);
}

frmAbout::~frmAbout() = default;

void frmAbout::Show() {
  exec();
}

void frmAbout::StartSysInfo() {
  if (!sysinfo::StartSysInfo(*registry_, *starter_))
    MsgBox(this, kUnavailable, MessageStyle::kNone);
}

void frmAbout::showEvent(QShowEvent* event) {
  KeepOffTaskbar(this);
  QDialog::showEvent(event);
  // Each showing starts on OK, whichever button had the focus before.
  cmdOK_->setFocus(Qt::OtherFocusReason);
}

// Each palette is copied, changed in one role and set back, so the label's other colours stay. The
// dialog's own palette is what ColourOf gets to choose by.
void frmAbout::ApplyColours() {
  namespace colour = dialogs::colour;
  QPalette icon = picIcon_->palette();
  icon.setColor(QPalette::Window, ColourOf(colour::kIconFace, palette()));
  picIcon_->setPalette(icon);
  for (QLabel* label : {lblTitle_, lblDisclaimer_}) {
    QPalette text = label->palette();
    text.setColor(QPalette::WindowText, ColourOf(colour::kAboutText, palette()));
    label->setPalette(text);
  }
}

void frmAbout::paintEvent(QPaintEvent* event) {
  QDialog::paintEvent(event);
  // The etched separator: a grey line, and below it a white one twice as wide.
  QPainter painter(this);
  namespace layout = dialogs::layout;
  const QPoint grey = Twips(dialogs::Point{layout::kGreyLineLeft, layout::kGreyLineTop}, scale_);
  const QPoint white = Twips(dialogs::Point{layout::kWhiteLineLeft, layout::kWhiteLineTop}, scale_);
  // Only x is wanted here; the 0 is a filler.
  const int right = Twips(dialogs::Point{layout::kLinesRight, 0}, scale_).x();
  // A QRect made from two corners includes both, so equal y values give a line one pixel high and
  // y + 1 below gives two. At scale 1 the grey line lies at 1830 / 15 = 122 and the white one at
  // 123 and 124, touching it.
  painter.fillRect(QRect(grey, QPoint(right, grey.y())),
                   ColourOf(dialogs::colour::kGreyLine, palette()));
  painter.fillRect(QRect(white, QPoint(right, white.y() + 1)),
                   ColourOf(dialogs::colour::kWhiteLine, palette()));
}

}  // namespace zav::qt
