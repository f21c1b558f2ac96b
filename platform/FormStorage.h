#pragma once

#include "PropertyCodec.h"
#include "WindowPlacement.h"

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QStringList>

#include <optional>
#include <vector>

class QMdiSubWindow;
class QMetaProperty;
class QToolBar;
class QWidget;

namespace lumenfold {

class SettingsStore;

// Saves and restores a window's placement and chosen properties of its controls in one section
// of the settings file. A window declares what it stores once, and form storage does the rest:
//
//     m_formStorage = new TFormStorage(this, "EnvVariables",
//                                      {"BinPathEdit.Text", "NormalFontButton.Font", ...});
//
// Each entry is a component name, a dot and a property name. The component is the object among
// the window's children (widgets or plain QObjects) whose objectName is the component name (the
// window itself when it carries that name); the property is its Q_PROPERTY of that name, both
// matched without regard to the case of A to Z ("Text" finds QLineEdit's "text"). The value
// name is component + "_" + property, e.g. "BinPathEdit_Text", always spelled as in the entry.
//
// How a property is stored follows from its type:
//   bool                 "True"/"False"
//   integers             decimal; restoring a text that is not a number gives 0
//   double               decimal with a point
//   QString              the text, trimmed of leading and trailing blanks; empty text is stored
//   enumeration (Q_ENUM) its identifier, restored ignoring case; an unknown one changes nothing.
//                        Use the enums of lumenfold::Stored (SettingsEncoding.h) for the stored
//                        identifiers "wpTile", "fpFixed", "bsSolid" ...
//   flags (Q_FLAG)       the set "[fsBold,fsItalic]"; unknown identifiers are skipped
//   QColor               the stored colour integer (system colours resolved on restore)
//   QObject*             a component reference: the object's name, "(null)" for none
//   QFont                seven values P + "Charset", "Color", "Height", "Name", "Pitch", "Size",
//                        "Style" ("NormalFontButton_FontName" ...); the size is applied after the
//                        height, so the size wins. The colour is the component's property
//                        P + "Color" (e.g. Q_PROPERTY(int fontColor ...), an int keeps system
//                        colours) when it has one, else the widget's foreground palette colour,
//                        stored as the window-text system colour while the palette does not set
//                        it. The character set has no Qt counterpart: the restored value is
//                        written back unchanged, 1 (default character set) when none was read.
//   QBrush               P + "Color" and P + "Style" ("BackColorPrev_BrushColor", "..._BrushStyle")
//   QPixmap, QImage,     nothing (an object without stored properties)
//   QBitmap, QIcon
// A QToolBar in a QMainWindow has two more properties: "DockedTo", the name of its dock
// ("Dock971" top, "Dock973" bottom, "Dock974" left, "Dock975" right, "(null)" floating; any other
// name also floats it), and "DockPos", its position along the dock in pixels (restoring it orders
// the docked toolbars of that dock by position). So a window exposes what it wants stored (a
// wallpaper's Mode, a swatch's Brush, a dialog wrapper's FileName) as a Q_PROPERTY, and form
// storage needs nothing else. An entry whose component or property does not exist stores nothing.
//
// Placement: before the properties, Flags, ShowCmd, MinMaxPos(WxH), MinMaxPos, NormPos(WxH),
// NormPos and Visible are saved (see WindowPlacement.h); WxH is the primary screen's size. The
// placed widget is the window's QMdiSubWindow when it sits in one (positions then are in the MDI
// area), else the window. NormPos holds the frame's left and top and the window's width and
// height as right - left and bottom - top, so a saved rectangle restores exactly.
//
// Events, taken over from the window (its own handlers still run):
//  - shown (not a spontaneous show by the window system): restore, before it becomes visible;
//    for a window in a QMdiSubWindow, when the subwindow is first shown (it hides and shows
//    itself while it is maximized or restored);
//  - close accepted (for a QDialog also done(): accept, reject): save with Visible "0";
//  - destroyed without a save since the last restore: save with Visible "1".
// Saving happens only after a restore. Each save and each restore is one settings store, so one
// commit however many values it holds.
//
// Lifetime: construct it with the window as parent (it is then destroyed with the window and
// saves while the window's children still exist), or hold it as a member declared after the
// controls it stores.
class TFormStorage : public QObject {
    Q_OBJECT

public:
    // Designed: the restored position is kept. Centred: after restoring, a top-level window is
    // centred on its screen and a window in a QMdiSubWindow in its MDI area, with its restored
    // size (so of the stored rectangle only the size shows).
    enum class Position { Designed, Centred };

    TFormStorage(QWidget* window, QString section, QStringList storedProps,
                 Position position = Position::Centred);
    ~TFormStorage() override;

    const QString& section() const { return m_section; }
    const QStringList& storedProps() const { return m_storedProps; }

    // The settings file used; settingsFilePath() at each use when empty (the default).
    void setSettingsFilePath(const QString& path) { m_settingsFilePath = path; }

    // The state used when the stored ShowCmd names none: maximized for a QMainWindow whose central
    // widget is a QMdiArea, normal for every other window, unless set here.
    void setDefaultState(placement::ShowState state) { m_defaultState = state; }

    // What the events do, for a window that needs it at another moment. Both throw Error when the
    // settings file cannot be read or written. A failure while restoring one property is ignored
    // and the next one is restored.
    void restore();
    enum class SaveReason { Closing, Destroying };
    void save(SaveReason reason = SaveReason::Closing);

    bool hasRestored() const { return m_restored; }
    bool isSavedSinceRestore() const { return m_saved; }

    // The value names the stored properties produce now, in save order (placement values not
    // included).
    QStringList valueNames() const;

signals:
    // A save or restore run by an event failed. When nothing is connected, the failure is shown
    // in a message box, as the application shows every Error (at destruction it is only logged,
    // since no dialog can run there).
    void failed(const QString& message, const QString& detail);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString settingsPath() const;
    std::vector<StoredValue> storedValues() const;
    static FontColorAccess fontColorAccess(QObject* component, const QMetaProperty& property);
    void appendPropertyValues(std::vector<StoredValue>& values, QObject* component,
                              const QMetaProperty& property, const QString& name) const;
    void appendReferenceValue(std::vector<StoredValue>& values, QObject* component,
                              const QMetaProperty& property, const QString& name) const;
    QWidget* placed() const;
    void trackSubWindow();
    QRect normalRect() const;
    int currentFlags() const;
    void writePlacement(SettingsStore& store, SaveReason reason);
    void centre();
    void restoreOnShow();
    void saveOnClose();
    void saveOnDestruction();
    void report(const QString& message, const QString& detail, bool canShowDialog);

    QPointer<QWidget> m_window;
    // The sub-window the window sits in, held as a widget: it is read for its placement while
    // the sub-window is being deleted, when it is no longer a QMdiSubWindow.
    QPointer<QWidget> m_subWindow;
    QPointer<QWidget> m_restoredSubWindow;
    QString m_section;
    QStringList m_storedProps;
    Position m_position;
    QString m_settingsFilePath;
    std::optional<placement::ShowState> m_defaultState;
    bool m_restored = false;
    bool m_saved = false;
    bool m_dispatchingClose = false;
    bool m_destructionHandled = false;
    QRect m_normalRect; // the last rectangle seen while the placed widget was neither min nor max
    // Stored texts without a Qt counterpart (font character set, pitch "fpVariable"), by value
    // name in lower case, written back as they were restored.
    mutable QHash<QString, QString> m_keptTexts;
};

} // namespace lumenfold
