#pragma once

#include <QString>

namespace lumenfold {

class TextDocument;

// The kinds of child window of the main window. Features add kinds of their own (a name that
// says what the window shows).
namespace childkind {
inline const QString Document = QStringLiteral("document"); // a RIB or SL document window
inline const QString ShaderLibrary = QStringLiteral("shader library");
} // namespace childkind

// What every child window of the main window says about itself, so that the main window's
// commands never read its caption back: the caption is text for the user.
class ChildWindow {
public:
    virtual ~ChildWindow() = default;

    virtual QString childKind() const = 0;
    // The file the window shows, as last opened or saved; empty when it has none.
    virtual QString filePath() const = 0;
    // Whether the window may close now; asks the user first where something would be lost
    // (false: the close stops).
    virtual bool queryClose() = 0;
    // Whether the render and compile commands act on it.
    virtual bool rendersOrCompiles() const = 0;
    // The document it shows; nullptr for a window without one.
    virtual TextDocument* document() { return nullptr; }
};

} // namespace lumenfold
