// Runs one sweep of the default cell (its input texts converted) through the installed library and
// prints what a program built on it would show.
#include <orvane/cell_inputs.h>
#include <orvane/cell_model.h>
#include <orvane/exceptions.h>
#include <orvane/number_text.h>
#include <orvane/sweep.h>
#include <orvane/sweep_view.h>
#include <cstddef>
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
  try {
    const orvane::CellParameters p = orvane::ParseCellParameters(
        [](std::size_t i) { return orvane::kCellInputs[i].defaultText; });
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
