// orvane-cli plot FILE: the exact view's charts drawn into a file without a
// display. The drawing is the desktop program's own, so it runs in a helper
// executable, orvane-plot, built and installed with the desktop program
// (Qt); orvane-cli itself stays free of Qt and starts the helper only for
// this command.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace orvane::cli {

// Where the helper is looked for, in order: $ORVANE_PLOT; beside this
// executable; ../app/ from it (the build tree); the installed
// ORVANE_PLOT_INSTALLED (libexec/orvane/orvane-plot). The first that is an
// executable file, or nullopt.
std::optional<std::string> FindPlotHelper();

// The helper's arguments after its name:
//   FILE DPI SEMILOG SEPARATOR S Jo Jph Rs Rsh n T [INPUT VALUE…]
// SEMILOG "0" or "1", SEPARATOR the decimal separator of the seven texts,
// INPUT the varied input's position in kCellInputs and each VALUE a
// "%.17g" number. Runs it and waits; returns its exit code (128 + the
// signal that ended it), or 1 with a message on `err` when it cannot be
// started.
int RunPlotHelper(const std::vector<std::string>& args, std::ostream& err);

}  // namespace orvane::cli
