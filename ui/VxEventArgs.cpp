#include "ui/VxEventArgs.h"

// The event argument is header-only; this source keeps one source per class.
