#pragma once

#include <QString>

namespace lumenfold {

// What a document window needs of the window that holds it: the position display in the status
// bar and the search tool bar, and the recent-files list. The main window implements it; tests
// use a small recording double.
class DocumentHost {
public:
    virtual ~DocumentHost() = default;

    // Shows the caret's line and column (both from 0): status panel 0 as "%3d : %3d" (line,
    // column), XPosBox the column and YPosBox the line.
    virtual void ShowCursorPosition(int line, int column) = 0;
    // Adds a closed document's file to the recent-files list.
    virtual void AddRecentFile(const QString& path) = 0;
};

} // namespace lumenfold
