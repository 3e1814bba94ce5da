// A sweep view that keeps every event, for assertions on order and values.
#pragma once

#include <optional>
#include <vector>

#include "orvane/sweep_view.h"

namespace orvane::testing_support {

struct Point {
  double V, I;
};

class RecordingView : public ISweepView {
 public:
  void SetProgress(int position) override { progress.push_back(position); }
  void AddCurvePoint(double V, double I) override { points.push_back({V, I}); }
  // Keeps the full history and also overwrites the figure's slot, so after two reports Count gives
  // 2 while Last gives the second value.
  void ShowResult(ResultId id, double value) override {
    results.push_back({id, value});
    last[static_cast<int>(id)] = value;
  }
  std::optional<double> Last(ResultId id) const { return last[static_cast<int>(id)]; }
  int Count(ResultId id) const {
    int n = 0;
    for (auto& r : results) n += r.id == id;
    return n;
  }

  struct Result {
    ResultId id;
    double value;
  };
  std::vector<int> progress;
  std::vector<Point> points;
  std::vector<Result> results;
  // Indexed by the integer value of ResultId, which must stay within 0 to 6. A slot is nullopt
  // until its figure is first reported.
  std::optional<double> last[7];
};

}  // namespace orvane::testing_support
