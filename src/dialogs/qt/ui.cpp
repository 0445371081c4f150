#include "dialogs/qt/ui.h"

#include <QAbstractButton>
#include <QAccessibleInterface>
#include <QAccessibleWidget>
#include <QAction>
#include <QApplication>
#include <QFontMetricsF>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMenu>
#include <QPainter>
#include <QPointer>
#include <QSettings>
#include <QStyle>
#include <QSvgRenderer>
#include <QTranslator>
#include <algorithm>
#include <utility>

#ifdef ZAV_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

#include "dialogs/qt/window_manager.h"
#include "version/version.h"

namespace zav::qt {

namespace {

// The family that fontconfig, as the desktop has it set up, picks for
// Japanese text; empty when no installed font covers Japanese. Without it a
// font outside the list below would give the kana only through Qt's own
// fallback, which may take a Chinese face for the kanji.
QString FontconfigJapaneseFamily() {
#ifdef ZAV_HAVE_FONTCONFIG
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(":lang=ja"));
  if (pattern == nullptr) return {};
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  QString family;
  FcLangSet* languages = nullptr;
  FcChar8* name = nullptr;
  // The best match is given even where nothing covers Japanese.
  if (match != nullptr && FcPatternGetLangSet(match, FC_LANG, 0, &languages) == FcResultMatch &&
      FcLangSetHasLang(languages, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang &&
      FcPatternGetString(match, FC_FAMILY, 0, &name) == FcResultMatch) {
    family = QString::fromUtf8(reinterpret_cast<const char*>(name));
  }
  if (match != nullptr) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return family;
#else
  return {};
#endif
}

}  // namespace

QStringList JapaneseFallbackFamilies() {
  static const QStringList families = [] {
    QStringList list{QStringLiteral("Noto Sans CJK JP"), QStringLiteral("IPAPGothic"),
                     QStringLiteral("VL PGothic"), QStringLiteral("TakaoPGothic")};
    const QString preferred = FontconfigJapaneseFamily();
    if (!preferred.isEmpty() && !list.contains(preferred)) list << preferred;
    return list;
  }();
  return families;
}

QFont JapaneseFont(const QString& family, qreal pointSize, bool bold) {
  QFont font;
  QStringList families{family};
  // The Japanese names of the Windows fonts have Latin aliases.
  if (family == QStringLiteral("ＭＳ Ｐゴシック")) families << QStringLiteral("MS PGothic");
  families << JapaneseFallbackFamilies();
  font.setFamilies(families);
  font.setPointSizeF(pointSize);
  font.setBold(bold);
  return font;
}

dialogs::FontMeasure MeasureOf(const QFont& font) {
  const QFontMetricsF metrics(font);
  const QString sample = FromUtf8(dialogs::kAverageWidthSample);
  return {metrics.horizontalAdvance(sample) / static_cast<qreal>(sample.size()), metrics.height()};
}

dialogs::LayoutScale LayoutScaleOf(const QFont& font, qreal designPoints) {
  QFont design = font;
  design.setPointSizeF(designPoints);
  return dialogs::ScaleFor(MeasureOf(design), MeasureOf(font));
}

void FitTextToWidth(QLabel* label) {
  QFont font = label->font();
  const QString text = label->text();
  // A pixel off each end: glyphs placed on whole pixels may ink a little
  // past the advance.
  const qreal room = label->contentsRect().width() - 2;
  const qreal width = QFontMetricsF(font).horizontalAdvance(text);
  if (width <= room || text.isEmpty()) return;
  // Up to a sixth of the font's height off each character, as a
  // proportional face would take from the kana.
  const qreal pixelSize = QFontInfo(font).pixelSize();
  const qreal spacing =
      std::max((room - width) / static_cast<qreal>(text.size()) - 0.05, -pixelSize / 6);
  font.setLetterSpacing(QFont::AbsoluteSpacing, spacing);
  while (QFontMetricsF(font).horizontalAdvance(text) > room && font.pointSizeF() > 6) {
    font.setPointSizeF(font.pointSizeF() - 0.25);
  }
  label->setFont(font);
}

QPointF OneLineLabel::LineOrigin() const {
  const QFontMetricsF metrics(font());
  const QRectF area = contentsRect();
  const QString line = text();
  const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
  qreal x = area.left();
  if (align & Qt::AlignRight) {
    x = area.right() - metrics.horizontalAdvance(line);
  } else if (align & Qt::AlignHCenter) {
    x = area.left() + (area.width() - metrics.horizontalAdvance(line)) / 2;
  }
  qreal top = area.top() + (area.height() - metrics.height()) / 2;
  if (align & Qt::AlignTop) {
    top = area.top();
  } else if (align & Qt::AlignBottom) {
    top = area.bottom() - metrics.height();
  }
  qreal baseline = top + metrics.ascent();
  // Each way on its own: the ink centred where it would be cut and fits.
  const QRectF ink = metrics.tightBoundingRect(line);
  if ((x + ink.left() < area.left() || x + ink.right() > area.right()) &&
      ink.width() <= area.width()) {
    x = area.left() + (area.width() - ink.width()) / 2 - ink.left();
  }
  if ((baseline + ink.top() < area.top() || baseline + ink.bottom() > area.bottom()) &&
      ink.height() <= area.height()) {
    baseline = area.top() + (area.height() - ink.height()) / 2 - ink.top();
  }
  return {x, baseline};
}

void OneLineLabel::DrawAt(QPainter& painter, QPointF origin, const QString& line) const {
  painter.setPen(palette().color(foregroundRole()));
  painter.setFont(font());
  painter.drawText(origin, line);
}

void OneLineLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  DrawAt(painter, LineOrigin(), text());
}

void NameButtonsForScreenReaders(QWidget* form) {
  for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
    button->setAccessibleName(FromUtf8(dialogs::AccessibleName(button->text().toStdString())));
  }
}

namespace {

// The mark of a menu whose items are named as the buttons are.
constexpr char kSpokenAsShown[] = "zavItemsSpokenAsShown";

}  // namespace

void NameMenuItemsForScreenReaders(QMenu* menu) {
  menu->setProperty(kSpokenAsShown, true);
}

bool DarkPalette(const QPalette& palette) {
  return palette.color(QPalette::Window).lightnessF() < 0.5;
}

QColor ColourOf(const dialogs::FixedColour& colour, const QPalette& palette) {
  if (!DarkPalette(palette)) return {colour.fixed.red, colour.fixed.green, colour.fixed.blue};
  switch (colour.system) {
    case dialogs::SystemColour::kWindowText:
      return palette.color(QPalette::WindowText);
    case dialogs::SystemColour::kButtonFace:
      return palette.color(QPalette::Button);
    case dialogs::SystemColour::kButtonShadow:
      return palette.color(QPalette::Dark);
    case dialogs::SystemColour::kButtonHighlight:
      return palette.color(QPalette::Light);
  }
  return palette.color(QPalette::WindowText);
}

namespace {

// Qt calls a window of ours that is a plain widget a filler, which a screen
// reader does not present as a window at all.
QAccessibleInterface* PlainWindowsAsFrames(const QString& key, QObject* object) {
  const QMetaObject* type = object->metaObject();
  if (key != QLatin1String(type->className()) || !key.startsWith(QLatin1String("zav::")) ||
      type->superClass() != &QWidget::staticMetaObject) {
    return nullptr;
  }
  auto* window = static_cast<QWidget*>(object);
  if (!window->isWindow()) return nullptr;
  return new QAccessibleWidget(window, QAccessible::Window);
}

// An item of a marked menu as a screen reader sees it: what Qt's own item
// gives, but named by AccessibleName. Qt's own cannot be reused: it is not
// public, and it names the item by its caption with only the "&" removed.
class MenuItem final : public QAccessibleInterface, public QAccessibleActionInterface {
 public:
  MenuItem(QMenu* menu, QAction* action) : menu_(menu), action_(action) {}

  bool isValid() const override { return !menu_.isNull() && !action_.isNull(); }
  QObject* object() const override { return action_; }
  QWindow* window() const override { return menu_->windowHandle(); }
  QAccessibleInterface* parent() const override {
    return QAccessible::queryAccessibleInterface(menu_);
  }
  QAccessibleInterface* child(int) const override { return nullptr; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }
  int childCount() const override { return 0; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QString text(QAccessible::Text t) const override {
    if (t != QAccessible::Name || action_->isSeparator()) return {};
    return FromUtf8(dialogs::AccessibleName(action_->text().toStdString()));
  }
  void setText(QAccessible::Text, const QString&) override {}
  QRect rect() const override {
    return menu_->actionGeometry(action_).translated(menu_->mapToGlobal(QPoint(0, 0)));
  }
  QAccessible::Role role() const override {
    return action_->isSeparator() ? QAccessible::Separator : QAccessible::MenuItem;
  }
  // The item the keys or the mouse are on is the focused and selected one.
  QAccessible::State state() const override {
    QAccessible::State state;
    state.invisible = !menu_->isVisible() || !action_->isVisible();
    state.disabled = action_->isSeparator() || !action_->isEnabled();
    state.focusable = state.selectable = !state.disabled;
    state.focused = state.selected = menu_->activeAction() == action_;
    state.checkable = action_->isCheckable();
    state.checked = action_->isChecked();
    return state;
  }
  void* interface_cast(QAccessible::InterfaceType type) override {
    return type == QAccessible::ActionInterface ? static_cast<QAccessibleActionInterface*>(this)
                                                : nullptr;
  }

  QStringList actionNames() const override {
    return action_->isSeparator() ? QStringList{} : QStringList{pressAction()};
  }
  void doAction(const QString& name) override {
    if (name == pressAction() && action_->isEnabled()) action_->trigger();
  }
  QStringList keyBindingsForAction(const QString&) const override { return {}; }

 private:
  QPointer<QMenu> menu_;
  QPointer<QAction> action_;
};

QAccessibleInterface* ItemsOfMarkedMenus(const QString& key, QObject* object) {
  if (key != QLatin1String("QAction")) return nullptr;
  auto* action = static_cast<QAction*>(object);
  for (QObject* user : action->associatedObjects()) {
    auto* menu = qobject_cast<QMenu*>(user);
    if (menu != nullptr && menu->property(kSpokenAsShown).toBool()) {
      return new MenuItem(menu, action);
    }
  }
  return nullptr;
}

}  // namespace

QPixmap ApplicationPixmap(int size) {
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QSvgRenderer renderer(QStringLiteral(":/zav/icons/zav.svg"));
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

QIcon ApplicationIcon() {
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) icon.addPixmap(ApplicationPixmap(size));
  return icon;
}

bool InstallQtTranslations(QApplication& app) {
  auto* translator = new QTranslator(&app);
  // Japanese whatever the system's language, like every text of our own.
  if (translator->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                       QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    QApplication::installTranslator(translator);
    return true;
  }
  delete translator;
  return false;
}

void SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(QStringLiteral("zav"));
  QApplication::setApplicationVersion(QString::fromLatin1(version::kText));
  QApplication::setWindowIcon(ApplicationIcon());
  // Texts without a named font use the system's, with Japanese glyphs from a
  // Japanese font rather than whichever CJK font the system tries first.
  QFont font = QApplication::font();
  font.setFamilies(QStringList{font.family()} + JapaneseFallbackFamilies());
  QApplication::setFont(font);
  InstallQtTranslations(app);
  CentreDialogsOnOwners(app);
  static bool factories = false;
  if (!std::exchange(factories, true)) {
    QAccessible::installFactory(&PlainWindowsAsFrames);
    QAccessible::installFactory(&ItemsOfMarkedMenus);
  }
  // Nothing is stored but the files the user asks for. Qt's file dialogs
  // keep their history, last folder and layout in the user's settings
  // (QtProject.conf), cancelled or not, which would also tell where
  // protected files live. The user's settings therefore lie in a folder
  // that no one can make, whoever runs the program: they are neither
  // written nor read.
  for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
    QSettings::setPath(format, QSettings::UserScope, QStringLiteral("/dev/null/zav"));
  }
}

}  // namespace zav::qt
