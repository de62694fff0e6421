#pragma once

#include "ui/VxWidget.h"

// A dividing line: a filled rectangle of its size in the fill colour.
class VxSpacer : public VxWidget {
 public:
  VxSpacer(float w, float h);
  ~VxSpacer() override;
};
