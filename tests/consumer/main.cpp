// Runs one sweep of the default cell through the installed library and
// prints what a program built on it would show.
#include <orvane/cell_model.h>
#include <orvane/exceptions.h>
#include <orvane/number_text.h>
#include <orvane/sweep.h>
#include <orvane/sweep_view.h>
#include <cstdio>
#include <string>

namespace {

class PrintingView : public orvane::ISweepView {
 public:
  void SetProgress(int) override {}
  void AddCurvePoint(double, double) override { ++points; }
  void ShowResult(orvane::ResultId id, double value) override {
    fields[static_cast<int>(id)] = orvane::FormatResult(value);
  }
  int points = 0;
  std::string fields[7];
};

}  // namespace

int main() {
  orvane::CellParameters p;
  try {
    p.S = orvane::ParseInput("0.5");
    p.Jo = orvane::ParseInput("1e-13");
    p.Jph = orvane::ParseInput("0.01");
    p.Rs = orvane::ParseInput("10");
    p.Rsh = orvane::ParseInput("50000");
    p.n = orvane::ParseInput("1");
    p.T = orvane::ParseInput("300");
    PrintingView view;
    orvane::RunSweep(p, view);
    std::printf("points %d\n", view.points);
    for (orvane::ResultId id : orvane::kAllResults) {
      std::printf("%s = %s\n", std::string(orvane::ResultName(id)).c_str(),
                  view.fields[static_cast<int>(id)].c_str());
    }
    std::printf("residual at short circuit %.17g\n", orvane::ResidualCurrent(p, 0.0, -0.005));
  } catch (const orvane::Exception& e) {
    std::printf("error %s\n", orvane::ErrorBoxText(e.Message()).c_str());
    return 1;
  }
  return 0;
}
