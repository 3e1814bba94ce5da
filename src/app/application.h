// The application object: start-up, the error box and the catch point for
// exceptions that leave an event handler.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <string_view>

namespace orvane {

// The application title for an executable path: its file name without
// folder and extension, the first letter in upper case and the rest in
// lower case ("/usr/bin/orvane" gives "Orvane").
QString TitleFromExecutable(const QString& path);

// Labels size themselves to their captions, keeping their top-left corner,
// so that a caption wider in the substituted font is not cut off.
void AutoSizeLabels(QWidget* form);

// Makes the declared Japanese font families resolve to installed
// look-alikes ("ＭＳ Ｐゴシック" to IPAPGothic, "ＭＳ Ｐ明朝" to IPAPMincho).
void InstallFontSubstitutes();

class Application : public QApplication {
  Q_OBJECT

 public:
  // Sets up fonts, the icon and the decimal separator of the user's locale.
  Application(int& argc, char** argv);

  // The title from the executable's name; the error box's caption.
  QString Title() const { return title_; }

  // Delivers an event. The handlers catch their own exceptions (RunHandler);
  // this is the safety net for anything else that escapes an event's
  // delivery: it is shown in the error box, once, and the event counts as
  // handled.
  bool notify(QObject* receiver, QEvent* event) override;

  // Holds back the user's input to `window` (keys, mouse, wheel, touch,
  // addressed to it or to any widget in it) until ReleaseInput(): such
  // input is not delivered at all, so it neither runs a handler nor moves
  // the focus. `observe` sees each held-back event first (for Esc). The
  // window keeps painting.
  void HoldInput(QWidget* window, std::function<void(const QEvent&)> observe);
  void ReleaseInput();

 private:
  bool IsHeldBack(QObject* receiver, const QEvent& event) const;

  QString title_;
  QPointer<QWidget> held_;
  std::function<void(const QEvent&)> observeHeld_;
};

// The modal error box: ErrorBoxText(message) as plain text, the application
// title as caption, the critical icon and one OK button. Returns when it
// has been closed.
void ShowError(std::string_view message);
void ShowError(const std::exception& e);

// Runs an event handler; an exception that leaves it is shown in the error
// box. Every handler of the program's windows runs through this, so that no
// exception unwinds through Qt's event delivery, which is not built for it.
template <typename Handler>
void RunHandler(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowError(e);
  }
}

// Runs `body` inside start-up's handler: an exception escaping it is shown
// in the error box and gives the exit code 1; otherwise body's result.
int StartUp(const std::function<int()>& body);

class MainWindow;

// What the command line asks for at start-up, once `window` is shown:
// "--exact" opens the exact solution's window beside it, without taking the
// focus from the main window's first field.
void ApplyStartUpArguments(MainWindow& window, const QStringList& arguments);

// Start-up proper: creates the main window, runs the event loop until it
// closes and returns its exit code (0), all inside StartUp.
int RunOrvane();

}  // namespace orvane
