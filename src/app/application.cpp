#include "application.h"

#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QTranslator>
#include <QWindow>
#include <utility>

#include "exact_view.h"
#include "main_window.h"
#include "orvane/exceptions.h"
#include "orvane/number_text.h"

// Resources of a static library must be registered by name, outside any
// namespace.
static void InitResources() {
  Q_INIT_RESOURCE(orvane);
}

namespace orvane {

QString TitleFromExecutable(const QString& path) {
  const QString name = QFileInfo(path).completeBaseName();
  if (name.isEmpty()) return name;
  return name.left(1).toUpper() + name.mid(1).toLower();
}

void AutoSizeLabels(QWidget* form) {
  for (QLabel* label : form->findChildren<QLabel*>()) {
    if (!label->wordWrap() && label->pixmap().isNull()) label->adjustSize();
  }
}

void InstallFontSubstitutes() {
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐゴシック"),
                             {QStringLiteral("IPAPGothic"), QStringLiteral("IPAGothic")});
  QFont::insertSubstitutions(QStringLiteral("ＭＳ Ｐ明朝"),
                             {QStringLiteral("IPAPMincho"), QStringLiteral("IPAMincho")});
}

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
  InitResources();
  InstallFontSubstitutes();
  // One typeface for all the program's text: message boxes and menus take
  // the windows' declared family too, for their Latin letters and digits as
  // well as their Japanese.
  setFont(QFont(QStringLiteral("ＭＳ Ｐゴシック"), 9));
  // Where QSettings keeps what the program remembers (~/.config/orvane/).
  setOrganizationName(QStringLiteral("orvane"));
  title_ = TitleFromExecutable(QCoreApplication::applicationFilePath());
  if (title_.isEmpty() && argc > 0) title_ = TitleFromExecutable(QString::fromLocal8Bit(argv[0]));
  setWindowIcon(QIcon(QStringLiteral(":/orvane/orvane.xpm")));
  SetDecimalSeparator(UserDecimalSeparator());
  // Qt's own texts (the file dialogs, the standard buttons) in the window's
  // Japanese, from Debian's qt6-translations-l10n where it is installed.
  auto* qtTexts = new QTranslator(this);
  if (qtTexts->load(QLocale(QLocale::Japanese, QLocale::Japan), QStringLiteral("qtbase"),
                    QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    installTranslator(qtTexts);
  }
}

namespace {

bool IsUserInput(QEvent::Type type) {
  switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::Wheel:
    case QEvent::ContextMenu:
    case QEvent::InputMethod:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      return true;
    default:
      return false;
  }
}

}  // namespace

void Application::HoldInput(QWidget* window, std::function<void(const QEvent&)> observe) {
  held_ = window;
  observeHeld_ = std::move(observe);
}

void Application::ReleaseInput() {
  held_ = nullptr;
  observeHeld_ = nullptr;
}

bool Application::IsHeldBack(QObject* receiver, const QEvent& event) const {
  if (held_ == nullptr || !IsUserInput(event.type())) return false;
  // The window system delivers input to the native window first, and Qt
  // then to the widget (moving the focus on a click before any filter sees
  // it); both are held back.
  if (const auto* widget = qobject_cast<const QWidget*>(receiver)) return widget->window() == held_;
  return receiver == held_->windowHandle();
}

bool Application::notify(QObject* receiver, QEvent* event) {
  if (IsHeldBack(receiver, *event)) {
    if (observeHeld_) observeHeld_(*event);
    return true;
  }
  try {
    return QApplication::notify(receiver, event);
  } catch (const Exception& e) {
    ShowError(e);
  } catch (const std::exception& e) {
    ShowError(e);
  }
  return true;
}

void ShowError(std::string_view message) {
  QString caption;
  if (auto* app = qobject_cast<Application*>(QCoreApplication::instance())) {
    caption = app->Title();
  } else {
    caption = TitleFromExecutable(QCoreApplication::applicationFilePath());
  }
  QMessageBox box(QMessageBox::Critical, caption, QString::fromStdString(ErrorBoxText(message)),
                  QMessageBox::Ok);
  box.setTextFormat(Qt::PlainText);
  // The window that was active before becomes active again once the box
  // has closed, whatever the window manager would choose.
  const QPointer<QWidget> active = QApplication::activeWindow();
  box.exec();
  if (active != nullptr && active->isVisible()) active->activateWindow();
}

void ShowError(const std::exception& e) {
  if (const auto* ours = dynamic_cast<const Exception*>(&e)) {
    ShowError(ours->Message());
  } else {
    ShowError(std::string_view(e.what()));
  }
}

int StartUp(const std::function<int()>& body) {
  try {
    return body();
  } catch (const std::exception& e) {
    ShowError(e);
  }
  return 1;
}

void ApplyStartUpArguments(MainWindow& window, const QStringList& arguments) {
  // "orvane --exact" starts with the exact solution's window open; the main
  // window keeps the focus (its first field), as without it.
  if (arguments.contains(QStringLiteral("--exact"))) {
    ExactView& exact = *window.exactView();
    exact.setAttribute(Qt::WA_ShowWithoutActivating);
    exact.open();
    exact.setAttribute(Qt::WA_ShowWithoutActivating, false);
  }
}

int RunOrvane() {
  return StartUp([] {
    // The window (and its About box) is created inside the handler: a
    // failure while building it is shown and ends the program with 1.
    MainWindow window;
    window.show();
    ApplyStartUpArguments(window, QCoreApplication::arguments());
    return QApplication::exec();
  });
}

}  // namespace orvane
