#pragma once

#include <QColor>

namespace lumenfold {

// The colour that a stored colour integer names: 0x00BBGGRR for an explicit colour, 0x80000000
// plus a Windows system colour index for a system colour, resolved through the application
// palette (an unknown index gives the window text colour).
QColor editorColorFromStored(int stored);

} // namespace lumenfold
