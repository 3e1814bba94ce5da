#include "application.h"

#include <QFileInfo>
#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QMessageBox>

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
  title_ = TitleFromExecutable(QCoreApplication::applicationFilePath());
  if (title_.isEmpty() && argc > 0) title_ = TitleFromExecutable(QString::fromLocal8Bit(argv[0]));
  setWindowIcon(QIcon(QStringLiteral(":/orvane/orvane.xpm")));
  SetDecimalSeparator(UserDecimalSeparator());
}

bool Application::notify(QObject* receiver, QEvent* event) {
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
  box.exec();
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

int RunOrvane() {
  return StartUp([] {
    // The window (and its About box) is created inside the handler: a
    // failure while building it is shown and ends the program with 1.
    MainWindow window;
    window.show();
    // "orvane --exact" starts with the exact solution's window open.
    if (QCoreApplication::arguments().contains(QStringLiteral("--exact"))) {
      window.exactView()->open();
    }
    return QApplication::exec();
  });
}

}  // namespace orvane
