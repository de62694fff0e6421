#pragma once

#include "src/instrument/InstrumentSizes.h"

// The images of the data folder, at the sizes their generator makes them: the instrument allocates
// each at its size before loading it (so a failed load still has a size to report), and the tests
// read the generated files back against the same table.
struct DataFolderImage {
  const char* file;
  int width;
  int height;
  bool alpha;  // drawn over the screen, see-through around its subject
};

inline constexpr DataFolderImage kPaintingImage{"Lumenfield2.jpg", 2554, 2564, false};
inline constexpr DataFolderImage kTitleImage{"Vireplex.png", 250, 29, true};
inline constexpr DataFolderImage kTurntableImage{"ORVANT_Turntable.png", 330, 335, true};
inline constexpr DataFolderImage kLogoImage{"ORVANT_logo_inv_trans.png", 1011, 176, true};
inline constexpr DataFolderImage kCursorImage{"pointing_cursor.png", 128, 136, true};
inline constexpr DataFolderImage kSplashImage{"vireplex-splash.png", kWindowWidth, kWindowHeight, false};
inline constexpr DataFolderImage kWheelColourImage{"colourwheel_colour.png", 600, 600, true};
inline constexpr DataFolderImage kWheelBlackImage{"colourwheel_black.png", 600, 600, true};
inline constexpr DataFolderImage kSeparatorImage{"vline.png", 2, 40, true};
// Its size sets the panel's gaps: 10 high keeps the read-out band free above the icon-size knob (20
// blanks high), and every row below follows from it; at most 9 wide keeps the captions at the
// panel's right edge inside it.
inline constexpr DataFolderImage kBlankImage{"blank.png", 6, 10, true};

inline constexpr DataFolderImage kDataFolderImages[] = {
    kPaintingImage, kTitleImage,       kTurntableImage,  kLogoImage,      kCursorImage,
    kSplashImage,   kWheelColourImage, kWheelBlackImage, kSeparatorImage, kBlankImage,
};
