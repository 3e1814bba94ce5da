// Pixel counts in grabbed widgets, for the window tests.
#pragma once

#include <QColor>
#include <QImage>

namespace orvane::testing_support {

// Pixels of exactly this colour in the image.
inline int CountPixels(const QImage& image, QColor colour) {
  int count = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == colour;
  }
  return count;
}

}  // namespace orvane::testing_support
