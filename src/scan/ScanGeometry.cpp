/*
 * Arithmetic that keeps sampling positions inside a painting and finds the link under a pointer.
 * Results depend on the arguments and fixed constants alone. The two link lookups share the credit
 * line's area but place the logo differently.
 */
#include "src/scan/ScanGeometry.h"

#include "src/instrument/InstrumentSizes.h"

namespace {

constexpr int kLinkLeft = static_cast<int>(kPanelLeft);  // the logo and the credit line
constexpr int kLogoTop = 765;
constexpr int kLogoFromBottom = 35;

bool onCreditLine(int x, int y) {
  return x >= 840 && x <= 915 && y >= 750 && y <= 765;
}

}  // namespace

int edgeMarginForIconSize(int iconSize) {
  // Both branches give 10 at 20; odd sizes round down, so 25 gives 12.
  return iconSize >= 20 ? iconSize / 2 : 10;
}

int clampToMargin(int value, int margin, int size) {
  if (value < margin) return margin;
  if (value > size - margin) return size - margin;
  return value;
}

platform::Point gridCellCentre(int column, int row, int paintingWidth, int paintingHeight) {
  // Single precision, truncated: 805 wide puts column 2 at 251, not 252.
  const float w = static_cast<float>(paintingWidth);
  const float h = static_cast<float>(paintingHeight);
  const float x = w * 0.125f * static_cast<float>(column) + w * 0.125f * 0.5f;
  const float y = static_cast<float>(row) * (h * 0.125f) + h * 0.125f * 0.5f;
  return platform::Point{static_cast<float>(static_cast<int>(x)), static_cast<float>(static_cast<int>(y))};
}

Link linkUnderPointer(int x, int y, int logoWidth, int logoHeight) {
  // Row 765 belongs to both areas; testing the credit line first gives it the overlap.
  if (onCreditLine(x, y)) return Link::Credit;
  if (x < kLinkLeft) return Link::None;
  if (x <= kLinkLeft + logoWidth && y >= kLogoTop && y <= kLogoTop + logoHeight) return Link::Logo;
  return Link::None;
}

Link linkAtPress(int x, int y, int logoWidth, int logoHeight, int windowHeight) {
  if (onCreditLine(x, y)) return Link::Credit;
  // A window 800 high gives 765, the hover area's top; at other heights the two differ.
  const int top = windowHeight - kLogoFromBottom;
  if (x >= kLinkLeft && x <= kLinkLeft + logoWidth && y >= top && y <= top + logoHeight) return Link::Logo;
  return Link::None;
}
