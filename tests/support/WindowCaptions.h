#pragma once

#include <QStringList>

namespace lumenfold {
class TMainForm;
}

namespace lumenfold::testsupport {

// The captions of the main window's child windows, in the order they were created.
QStringList captions(TMainForm& form);

} // namespace lumenfold::testsupport
