#include "FormStorage.h"

#include "Error.h"
#include "SettingsDocument.h"
#include "SettingsEncoding.h"
#include "SettingsStore.h"
#include "StoredColor.h"

#include <QApplication>
#include <QBrush>
#include <QDialog>
#include <QFont>
#include <QMainWindow>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QMetaMethod>
#include <QMetaProperty>
#include <QScreen>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <functional>

namespace lumenfold {

struct TFormStorage::StoredValue {
    QString name;
    bool isText = false; // empty text is written only for text values
    std::function<QString()> get;
    std::function<void(const QString&)> set;
};

namespace {

// Dynamic property holding a toolbar's restored DockPos while a restore orders its dock.
constexpr char kDockPosHint[] = "_lumenfold_dockPos";

struct DockName {
    const char* name;
    Qt::ToolBarArea area;
};
constexpr DockName kDocks[] = {
    {"Dock971", Qt::TopToolBarArea},
    {"Dock973", Qt::BottomToolBarArea},
    {"Dock974", Qt::LeftToolBarArea},
    {"Dock975", Qt::RightToolBarArea},
};

struct BrushStyleName {
    Stored::BrushStyle stored;
    Qt::BrushStyle qt;
};
constexpr BrushStyleName kBrushStyles[] = {
    {Stored::bsSolid, Qt::SolidPattern},     {Stored::bsClear, Qt::NoBrush},
    {Stored::bsHorizontal, Qt::HorPattern},  {Stored::bsVertical, Qt::VerPattern},
    {Stored::bsFDiagonal, Qt::FDiagPattern}, {Stored::bsBDiagonal, Qt::BDiagPattern},
    {Stored::bsCross, Qt::CrossPattern},     {Stored::bsDiagCross, Qt::DiagCrossPattern},
};

QObject* findComponent(QWidget* window, const QString& name) {
    if (name.isEmpty())
        return nullptr;
    if (settingsNamesEqual(window->objectName(), name))
        return window;
    if (QObject* exact = window->findChild<QObject*>(name))
        return exact;
    const QList<QObject*> all = window->findChildren<QObject*>();
    for (QObject* object : all) {
        if (settingsNamesEqual(object->objectName(), name))
            return object;
    }
    return nullptr;
}

std::optional<QMetaProperty> findProperty(const QObject* object, const QString& name) {
    const QMetaObject* meta = object->metaObject();
    // Most derived first, so a class's own property wins over a base class's of a similar name.
    for (int i = meta->propertyCount() - 1; i >= 0; --i) {
        const QMetaProperty property = meta->property(i);
        if (settingsNamesEqual(QString::fromLatin1(property.name()), name))
            return property;
    }
    return std::nullopt;
}

// Enumerations and flags travel in QVariants of their own type; read and write them through
// their underlying integer, whatever its size.
qint64 enumValue(const QVariant& value) {
    const QMetaType type = value.metaType();
    if (!(type.flags() & QMetaType::IsEnumeration))
        return value.toLongLong();
    const void* data = value.constData();
    switch (type.sizeOf()) {
    case 1:
        return *static_cast<const qint8*>(data);
    case 2:
        return *static_cast<const qint16*>(data);
    case 8:
        return *static_cast<const qint64*>(data);
    default:
        return *static_cast<const qint32*>(data);
    }
}

QVariant enumVariant(QMetaType type, qint64 value) {
    if (!(type.flags() & QMetaType::IsEnumeration))
        return QVariant(int(value));
    const qint8 v8 = qint8(value);
    const qint16 v16 = qint16(value);
    const qint32 v32 = qint32(value);
    switch (type.sizeOf()) {
    case 1:
        return QVariant(type, &v8);
    case 2:
        return QVariant(type, &v16);
    case 8:
        return QVariant(type, &value);
    default:
        return QVariant(type, &v32);
    }
}

int dpiOf(const QObject* object) {
    if (const auto* widget = qobject_cast<const QWidget*>(object))
        return widget->logicalDpiY();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        return qRound(screen->logicalDotsPerInchY());
    return 96;
}

QSize primaryScreenSize() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->size() : QSize();
}

bool isIntegerType(int id) {
    switch (id) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        return true;
    default:
        return false;
    }
}

int decodeNumber(const QString& text) {
    return parseStoredInteger(text).value_or(0);
}

QMainWindow* mainWindowOf(QToolBar* toolBar) {
    return qobject_cast<QMainWindow*>(toolBar->parentWidget());
}

int positionAlongDock(QMainWindow* window, QToolBar* toolBar) {
    const Qt::ToolBarArea area = window->toolBarArea(toolBar);
    if (area == Qt::LeftToolBarArea || area == Qt::RightToolBarArea) {
        const QWidget* central = window->centralWidget();
        return toolBar->y() - (central ? central->y() : 0);
    }
    return toolBar->x();
}

void setToolBarFloating(QToolBar* toolBar, bool floating) {
    if (toolBar->isFloating() == floating)
        return;
    const bool hidden = toolBar->isHidden();
    const QPoint topLeft = toolBar->mapToGlobal(QPoint(0, 0));
    // The window flags a QToolBar itself uses for floating and docked states.
    toolBar->setWindowFlags(floating ? Qt::Tool | Qt::FramelessWindowHint : Qt::Widget);
    if (floating)
        toolBar->move(topLeft);
    toolBar->setHidden(hidden);
    emit toolBar->topLevelChanged(floating);
}

// Orders the docked toolbars of one dock by their restored positions (toolbars without one keep
// their current position as key); re-adding them in that order lays them out in one row.
void orderDock(QMainWindow* window, Qt::ToolBarArea area) {
    QList<QToolBar*> bars;
    for (QToolBar* bar : window->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bar->isFloating() && window->toolBarArea(bar) == area)
            bars.append(bar);
    }
    auto current = bars;
    std::stable_sort(current.begin(), current.end(), [window](QToolBar* a, QToolBar* b) {
        return positionAlongDock(window, a) < positionAlongDock(window, b);
    });
    auto key = [window](QToolBar* bar) {
        const QVariant hint = bar->property(kDockPosHint);
        return hint.isValid() ? hint.toInt() : positionAlongDock(window, bar);
    };
    auto wanted = current;
    std::stable_sort(wanted.begin(), wanted.end(),
                     [&key](QToolBar* a, QToolBar* b) { return key(a) < key(b); });
    if (wanted == current)
        return;
    for (QToolBar* bar : wanted) {
        const bool hidden = bar->isHidden();
        window->addToolBar(area, bar);
        bar->setHidden(hidden);
    }
}

} // namespace

TFormStorage::TFormStorage(QWidget* window, QString section, QStringList storedProps,
                           Position position)
    : QObject(window)
    , m_window(window)
    , m_section(std::move(section))
    , m_storedProps(std::move(storedProps))
    , m_position(position) {
    Q_ASSERT(window);
    window->installEventFilter(this);
    trackSubWindow();
    // destroyed() is emitted before the window's children are deleted, so the controls can
    // still be read; when this object is a member of the window, the destructor saves instead.
    connect(window, &QObject::destroyed, this, [this] { saveOnDestruction(); });
    if (auto* dialog = qobject_cast<QDialog*>(window)) {
        // done() (accept, reject) closes a dialog without a close event reaching filters.
        connect(dialog, &QDialog::finished, this, [this] {
            if (!m_dispatchingClose)
                saveOnClose();
        });
    }
}

TFormStorage::~TFormStorage() {
    saveOnDestruction();
}

QString TFormStorage::settingsPath() const {
    return m_settingsFilePath.isEmpty() ? settingsFilePath() : m_settingsFilePath;
}

QWidget* TFormStorage::placed() const {
    if (m_subWindow)
        return m_subWindow;
    return m_window;
}

void TFormStorage::trackSubWindow() {
    if (!m_window || qobject_cast<QMdiSubWindow*>(m_window))
        return;
    auto* sub = qobject_cast<QMdiSubWindow*>(m_window->parentWidget());
    if (sub == m_subWindow)
        return;
    if (m_subWindow)
        m_subWindow->removeEventFilter(this);
    m_subWindow = sub;
    m_normalRect = QRect();
    if (sub)
        sub->installEventFilter(this);
}

std::vector<TFormStorage::StoredValue> TFormStorage::storedValues() const {
    std::vector<StoredValue> values;
    if (!m_window)
        return values;
    for (const QString& entry : m_storedProps) {
        const qsizetype dot = entry.indexOf(u'.');
        if (dot <= 0 || dot == entry.size() - 1)
            continue;
        const QString componentName = entry.first(dot).trimmed();
        const QString propertyName = entry.sliced(dot + 1).trimmed();
        QObject* component = findComponent(m_window, componentName);
        if (!component)
            continue;
        const QString name = componentName + u'_' + propertyName;
        if (auto* toolBar = qobject_cast<QToolBar*>(component)) {
            const size_t before = values.size();
            appendToolBarValues(values, toolBar, name, propertyName);
            if (values.size() != before)
                continue;
        }
        const std::optional<QMetaProperty> found = findProperty(component, propertyName);
        if (!found)
            continue;
        appendPropertyValues(values, component, *found, name);
    }
    return values;
}

void TFormStorage::appendToolBarValues(std::vector<StoredValue>& values, QToolBar* toolBar,
                                       const QString& name, const QString& property) {
    QPointer<QToolBar> bar(toolBar);
    if (settingsNamesEqual(property, u"DockedTo")) {
        auto get = [bar]() -> QString {
            QMainWindow* window = bar ? mainWindowOf(bar) : nullptr;
            if (!window || bar->isFloating())
                return kNullReference;
            const Qt::ToolBarArea area = window->toolBarArea(bar);
            for (const DockName& dock : kDocks) {
                if (dock.area == area)
                    return QString::fromLatin1(dock.name);
            }
            return kNullReference;
        };
        auto set = [bar](const QString& text) {
            QMainWindow* window = bar ? mainWindowOf(bar) : nullptr;
            const ComponentReference reference = decodeComponentReference(text);
            if (!window || reference.kind == ComponentReference::Unchanged)
                return;
            for (const DockName& dock : kDocks) {
                if (reference.kind == ComponentReference::Named && reference.window.isEmpty() &&
                    settingsNamesEqual(reference.name, QString::fromLatin1(dock.name))) {
                    const bool hidden = bar->isHidden();
                    setToolBarFloating(bar, false);
                    if (window->toolBarArea(bar) != dock.area || !window->isAncestorOf(bar))
                        window->addToolBar(dock.area, bar);
                    bar->setHidden(hidden);
                    return;
                }
            }
            // "(null)", or a dock that does not exist: the toolbar floats.
            if (bar->isFloatable())
                setToolBarFloating(bar, true);
        };
        values.push_back({name, false, get, set});
    } else if (settingsNamesEqual(property, u"DockPos")) {
        auto get = [bar]() -> QString {
            QMainWindow* window = bar ? mainWindowOf(bar) : nullptr;
            if (!window || bar->isFloating())
                return encodeInteger(0);
            return encodeInteger(positionAlongDock(window, bar));
        };
        auto set = [bar](const QString& text) {
            QMainWindow* window = bar ? mainWindowOf(bar) : nullptr;
            if (!window)
                return;
            bar->setProperty(kDockPosHint, decodeNumber(text));
            if (!bar->isFloating())
                orderDock(window, window->toolBarArea(bar));
        };
        values.push_back({name, false, get, set});
    }
}

void TFormStorage::appendPropertyValues(std::vector<StoredValue>& values, QObject* component,
                                        const QMetaProperty& property, const QString& name) const {
    QPointer<QObject> object(component);
    const QMetaType type = property.metaType();
    const int id = type.id();
    auto read = [object, property]() { return object ? property.read(object) : QVariant(); };
    auto write = [object, property](const QVariant& value) {
        if (object && property.isWritable())
            property.write(object, value);
    };

    if (property.isEnumType()) {
        const QMetaEnum enumeration = property.enumerator();
        if (property.isFlagType()) {
            values.push_back({name, false,
                              [=, this] { return encodeSet(enumeration, int(enumValue(read()))); },
                              [=, this](const QString& text) {
                                  write(enumVariant(type, decodeSet(enumeration, text)));
                              }});
        } else {
            values.push_back(
                {name, false,
                 [=, this] { return encodeEnumeration(enumeration, int(enumValue(read()))); },
                 [=, this](const QString& text) {
                     if (const auto value = decodeEnumeration(enumeration, text))
                         write(enumVariant(type, *value));
                 }});
        }
        return;
    }
    if (id == QMetaType::Bool) {
        values.push_back({name, false, [=, this] { return encodeBoolean(read().toBool()); },
                          [=, this](const QString& text) {
                              if (const auto value = decodeBoolean(text))
                                  write(*value);
                          }});
        return;
    }
    if (isIntegerType(id)) {
        values.push_back({name, false, [=, this] { return QString::number(read().toLongLong()); },
                          [=, this](const QString& text) {
                              QVariant value(decodeNumber(text));
                              value.convert(type);
                              write(value);
                          }});
        return;
    }
    if (id == QMetaType::Double || id == QMetaType::Float) {
        values.push_back({name, false,
                          [=, this] { return QString::number(read().toDouble(), 'g', 15); },
                          [=, this](const QString& text) {
                              bool ok = false;
                              const double value = text.toDouble(&ok);
                              QVariant v(ok ? value : 0.0);
                              v.convert(type);
                              write(v);
                          }});
        return;
    }
    if (id == QMetaType::QString) {
        values.push_back({name, true, [=, this] { return read().toString(); },
                          [=, this](const QString& text) { write(text); }});
        return;
    }
    if (id == QMetaType::QColor) {
        values.push_back(
            {name, false,
             [=, this] { return encodeColor(storedColorFromColor(read().value<QColor>())); },
             [=, this](const QString& text) { write(resolveStoredColor(decodeNumber(text))); }});
        return;
    }
    if (id == QMetaType::QFont) {
        appendFontValues(values, component, property, name);
        return;
    }
    if (id == QMetaType::QBrush) {
        auto brush = [=, this] { return read().value<QBrush>(); };
        values.push_back({name + QStringLiteral("Color"), false,
                          [=, this] { return encodeColor(storedColorFromColor(brush().color())); },
                          [=, this](const QString& text) {
                              QBrush b = brush();
                              b.setColor(resolveStoredColor(decodeNumber(text)));
                              write(b);
                          }});
        const QMetaEnum styles = QMetaEnum::fromType<Stored::BrushStyle>();
        values.push_back({name + QStringLiteral("Style"), false,
                          [=, this] {
                              const Qt::BrushStyle style = brush().style();
                              for (const BrushStyleName& s : kBrushStyles) {
                                  if (s.qt == style)
                                      return encodeEnumeration(styles, s.stored);
                              }
                              return encodeEnumeration(styles, Stored::bsSolid);
                          },
                          [=, this](const QString& text) {
                              const auto stored = decodeEnumeration(styles, text);
                              if (!stored)
                                  return;
                              QBrush b = brush();
                              b.setStyle(kBrushStyles[*stored].qt);
                              write(b);
                          }});
        return;
    }
    if (id == QMetaType::QPixmap || id == QMetaType::QImage || id == QMetaType::QBitmap ||
        id == QMetaType::QIcon)
        return; // no stored sub-properties
    if (type.flags() & QMetaType::PointerToQObject) {
        appendReferenceValue(values, component, property, name);
        return;
    }
    qWarning("lumenfold: %s.%s has a type form storage cannot store (%s)",
             qUtf8Printable(component->objectName()), property.name(), type.name());
}

void TFormStorage::appendReferenceValue(std::vector<StoredValue>& values, QObject* component,
                                        const QMetaProperty& property, const QString& name) const {
    QPointer<QObject> object(component);
    QPointer<QWidget> window(m_window);
    const QMetaType type = property.metaType();
    auto get = [=, this]() -> QString {
        if (!object)
            return kNullReference;
        QObject* target = property.read(object).value<QObject*>();
        if (!target)
            return kNullReference;
        // A component of another window is named with that window's name.
        auto ownedByWindow = [&window](const QObject* o) {
            for (; o; o = o->parent()) {
                if (o == window.data())
                    return true;
            }
            return false;
        };
        if (window && !ownedByWindow(target)) {
            const auto* widget = qobject_cast<const QWidget*>(target);
            const QWidget* other = widget ? widget->window() : nullptr;
            if (other && !other->objectName().isEmpty())
                return other->objectName() + u'.' + target->objectName();
        }
        return encodeComponentReference(target->objectName());
    };
    auto set = [=, this](const QString& text) {
        if (!object || !window || !property.isWritable())
            return;
        const ComponentReference reference = decodeComponentReference(text);
        if (reference.kind == ComponentReference::Unchanged)
            return;
        QObject* target = nullptr;
        if (reference.kind == ComponentReference::Named) {
            if (reference.window.isEmpty()) {
                target = findComponent(window, reference.name);
            } else {
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (settingsNamesEqual(top->objectName(), reference.window)) {
                        target = findComponent(top, reference.name);
                        break;
                    }
                }
            }
        }
        // A name that is not found, or names an object of the wrong class, clears the reference.
        const QMetaObject* needed = type.metaObject();
        if (target && needed && !target->metaObject()->inherits(needed))
            target = nullptr;
        property.write(object, QVariant(type, &target));
    };
    values.push_back({name, false, get, set});
}

void TFormStorage::appendFontValues(std::vector<StoredValue>& values, QObject* component,
                                    const QMetaProperty& property, const QString& name) const {
    QPointer<QObject> object(component);
    auto font = [=, this] { return object ? property.read(object).value<QFont>() : QFont(); };
    auto setFont = [=, this](const QFont& f) {
        if (object && property.isWritable())
            property.write(object, f);
    };
    const QString keyCharset = (name + QStringLiteral("Charset")).toLower();
    const QString keyPitch = (name + QStringLiteral("Pitch")).toLower();

    values.push_back({name + QStringLiteral("Charset"), false,
                      [=, this] { return m_keptTexts.value(keyCharset, QStringLiteral("1")); },
                      [=, this](const QString& text) {
                          m_keptTexts.insert(keyCharset, encodeInteger(decodeNumber(text)));
                      }});

    const std::optional<QMetaProperty> colorProperty =
        findProperty(component, QString::fromLatin1(property.name()) + QStringLiteral("Color"));
    auto* widget = qobject_cast<QWidget*>(component);
    QPointer<QWidget> widgetPtr(widget);
    values.push_back({name + QStringLiteral("Color"), false,
                      [=, this]() -> QString {
                          if (!object)
                              return encodeColor(kWindowTextColor);
                          if (colorProperty) {
                              const QVariant v = colorProperty->read(object);
                              if (v.metaType().id() == QMetaType::QColor)
                                  return encodeColor(storedColorFromColor(v.value<QColor>()));
                              return encodeColor(v.toInt());
                          }
                          if (widgetPtr) {
                              const QPalette palette = widgetPtr->palette();
                              const QPalette::ColorRole role = widgetPtr->foregroundRole();
                              if (palette.isBrushSet(QPalette::Active, role))
                                  return encodeColor(storedColorFromColor(palette.color(role)));
                          }
                          return encodeColor(kWindowTextColor);
                      },
                      [=, this](const QString& text) {
                          if (!object)
                              return;
                          const int color = decodeNumber(text);
                          if (colorProperty) {
                              if (colorProperty->metaType().id() == QMetaType::QColor)
                                  colorProperty->write(object, resolveStoredColor(color));
                              else
                                  colorProperty->write(object, color);
                              return;
                          }
                          if (!widgetPtr)
                              return;
                          QPalette palette = widgetPtr->palette();
                          const QPalette::ColorRole role = widgetPtr->foregroundRole();
                          // A system colour on a palette that does not set the colour: keep
                          // following the system's palette.
                          if (isSystemColor(color) && !palette.isBrushSet(QPalette::Active, role))
                              return;
                          palette.setColor(role, resolveStoredColor(color));
                          widgetPtr->setPalette(palette);
                      }});

    values.push_back({name + QStringLiteral("Height"), false,
                      [=, this] {
                          const QFont f = font();
                          const int pixels = f.pixelSize() > 0
                                                 ? f.pixelSize()
                                                 : qRound(f.pointSizeF() * dpiOf(object) / 72.0);
                          return encodeInteger(-pixels);
                      },
                      [=, this](const QString& text) {
                          const int height = decodeNumber(text);
                          if (height == 0)
                              return;
                          QFont f = font();
                          f.setPixelSize(qAbs(height));
                          setFont(f);
                      }});

    values.push_back({name + QStringLiteral("Name"), true, [=, this] { return font().family(); },
                      [=, this](const QString& text) {
                          if (text.isEmpty())
                              return;
                          QFont f = font();
                          f.setFamily(text);
                          setFont(f);
                      }});

    const QMetaEnum pitches = QMetaEnum::fromType<Stored::FontPitch>();
    values.push_back({name + QStringLiteral("Pitch"), false,
                      [=, this] {
                          if (font().fixedPitch())
                              return encodeEnumeration(pitches, Stored::fpFixed);
                          // "fpVariable" has no Qt counterpart besides "not fixed": keep it as
                          // restored.
                          const QString kept = m_keptTexts.value(keyPitch);
                          return kept.isEmpty() ? encodeEnumeration(pitches, Stored::fpDefault)
                                                : kept;
                      },
                      [=, this](const QString& text) {
                          const auto pitch = decodeEnumeration(pitches, text);
                          if (!pitch)
                              return;
                          if (*pitch == Stored::fpVariable)
                              m_keptTexts.insert(keyPitch, encodeEnumeration(pitches, *pitch));
                          else
                              m_keptTexts.remove(keyPitch);
                          QFont f = font();
                          f.setFixedPitch(*pitch == Stored::fpFixed);
                          setFont(f);
                      }});

    values.push_back({name + QStringLiteral("Size"), false,
                      [=, this] {
                          const QFont f = font();
                          const int points = f.pointSize() > 0
                                                 ? f.pointSize()
                                                 : qRound(f.pixelSize() * 72.0 / dpiOf(object));
                          return encodeInteger(points);
                      },
                      [=, this](const QString& text) {
                          const int points = decodeNumber(text);
                          if (points <= 0)
                              return;
                          QFont f = font();
                          f.setPointSize(points);
                          setFont(f);
                      }});

    const QMetaEnum styles = QMetaEnum::fromType<Stored::FontStyles>();
    values.push_back({name + QStringLiteral("Style"), false,
                      [=, this] {
                          const QFont f = font();
                          Stored::FontStyles style;
                          style.setFlag(Stored::fsBold, f.bold());
                          style.setFlag(Stored::fsItalic, f.italic());
                          style.setFlag(Stored::fsUnderline, f.underline());
                          style.setFlag(Stored::fsStrikeOut, f.strikeOut());
                          return encodeSet(styles, int(style));
                      },
                      [=, this](const QString& text) {
                          const Stored::FontStyles style(decodeSet(styles, text));
                          QFont f = font();
                          f.setBold(style.testFlag(Stored::fsBold));
                          f.setItalic(style.testFlag(Stored::fsItalic));
                          f.setUnderline(style.testFlag(Stored::fsUnderline));
                          f.setStrikeOut(style.testFlag(Stored::fsStrikeOut));
                          setFont(f);
                      }});
}

QStringList TFormStorage::valueNames() const {
    QStringList names;
    for (const StoredValue& value : storedValues())
        names.append(value.name);
    return names;
}

namespace {

bool isResizable(const QWidget* placed, const QWidget* window) {
    auto fixed = [](const QWidget* w) {
        return w->minimumSize() == w->maximumSize() ||
               w->windowFlags().testFlag(Qt::MSWindowsFixedSizeDialogHint);
    };
    return !fixed(placed) && !fixed(window);
}

bool isMdiFrame(const QWidget* widget) {
    const auto* window = qobject_cast<const QMainWindow*>(widget);
    return window && qobject_cast<const QMdiArea*>(window->centralWidget());
}

} // namespace

QRect TFormStorage::normalRect() const {
    QWidget* w = placed();
    const Qt::WindowStates states = w->windowState();
    if (!(states & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return QRect(w->pos(), w->size());
    if (m_subWindow && m_normalRect.isValid())
        return m_normalRect;
    if (w->isWindow() && !w->normalGeometry().isEmpty()) {
        const QRect normal = w->normalGeometry();
        const QPoint frameOffset = w->geometry().topLeft() - w->pos();
        return QRect(normal.topLeft() - frameOffset, normal.size());
    }
    return QRect(w->pos(), w->size());
}

int TFormStorage::currentFlags() const {
    const Qt::WindowStates states = placed()->windowState();
    int flags = 0;
    if ((states & Qt::WindowMinimized) && m_subWindow)
        flags |= placement::kFlagSetMinPosition;
    if ((states & Qt::WindowMinimized) && (states & Qt::WindowMaximized))
        flags |= placement::kFlagRestoreToMaximized;
    return flags;
}

void TFormStorage::writePlacement(SettingsStore& store, SaveReason reason) {
    using namespace placement;
    QWidget* w = placed();
    const Qt::WindowStates states = w->windowState();
    const bool minimized = states & Qt::WindowMinimized;
    const bool maximized = !minimized && (states & Qt::WindowMaximized);
    const QRect normal = normalRect();
    const QSize screen = primaryScreenSize();

    const QString minMax = formatNumbers({minimized && m_subWindow ? w->x() : -1,
                                          minimized && m_subWindow ? w->y() : -1,
                                          maximized ? w->x() : -1, maximized ? w->y() : -1});
    const QString norm = formatNumbers({normal.left(), normal.top(), normal.left() + normal.width(),
                                        normal.top() + normal.height()});
    const ShowState state = minimized   ? ShowState::Minimized
                            : maximized ? ShowState::Maximized
                                        : ShowState::Normal;
    store.WriteInteger(m_section, kFlags, currentFlags());
    store.WriteInteger(m_section, kShowCmd, showCmdFromState(state));
    store.WriteString(m_section, screenSizeVariant(kMinMaxPos, screen), minMax);
    store.WriteString(m_section, kMinMaxPos, minMax);
    store.WriteString(m_section, screenSizeVariant(kNormPos, screen), norm);
    store.WriteString(m_section, kNormPos, norm);
    store.WriteString(m_section, kVisible, encodeFlag(reason == SaveReason::Destroying));
}

void TFormStorage::save(SaveReason reason) {
    if (!m_window)
        return;
    SettingsStore store(settingsPath());
    writePlacement(store, reason);
    for (const StoredValue& value : storedValues()) {
        const QString text = trimStoredText(value.get());
        if (text.isEmpty() && !value.isText)
            continue;
        store.WriteString(m_section, value.name, text);
    }
    store.Close();
    m_saved = true;
}

void TFormStorage::restore() {
    using namespace placement;
    if (!m_window)
        return;
    m_restored = true;
    m_saved = false;
    trackSubWindow();
    QWidget* w = placed();
    SettingsStore store(settingsPath());

    // Position: applied while the window is in its normal state, so it becomes the normal
    // rectangle whatever state follows.
    const QSize screen = primaryScreenSize();
    const int flags = store.ReadInteger(m_section, kFlags, currentFlags());
    const std::optional<QString> minMaxText =
        readPositionText(store, m_section, kMinMaxPos, screen);
    const std::optional<QString> normText = readPositionText(store, m_section, kNormPos, screen);
    const QRect current = normalRect();
    std::optional<NormalRect> rect;
    if (minMaxText || normText) {
        const std::array<int, 4> numbers =
            parseNumbers(normText.value_or(QString()),
                         {current.left(), current.top(), current.left() + current.width(),
                          current.top() + current.height()});
        rect = normalRectToApply(numbers, isResizable(w, m_window), current.size());
    }
    const ShowState defaultState =
        m_defaultState.value_or(isMdiFrame(w) ? ShowState::Maximized : ShowState::Normal);
    const ShowState state =
        showStateFromShowCmd(store.ReadInteger(m_section, kShowCmd, 0), defaultState);

    w->setWindowState(w->windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized));
    if (rect) {
        w->move(rect->left, rect->top);
        w->resize(rect->width, rect->height);
    }

    for (const StoredValue& value : storedValues()) {
        try {
            // A missing value would be read as the property's current text: nothing to change.
            if (store.ValueExists(m_section, value.name))
                value.set(trimStoredText(store.ReadString(m_section, value.name, {})));
        } catch (const Error&) {
            // One property that cannot be restored leaves its control as it is.
        }
    }
    for (QToolBar* bar : m_window->findChildren<QToolBar*>())
        bar->setProperty(kDockPosHint, QVariant());

    if (m_position == Position::Centred)
        centre();

    switch (state) {
    case ShowState::Normal:
        break;
    case ShowState::Maximized:
        w->setWindowState(w->windowState() | Qt::WindowMaximized);
        break;
    case ShowState::Minimized:
        if (isMdiFrame(w)) {
            // The main window shows normal, then the whole application goes to the task bar.
            QTimer::singleShot(0, w, [w] { w->showMinimized(); });
        } else {
            Qt::WindowStates states = w->windowState() | Qt::WindowMinimized;
            if (flags & kFlagRestoreToMaximized)
                states |= Qt::WindowMaximized;
            w->setWindowState(states);
        }
        break;
    }
}

void TFormStorage::centre() {
    QWidget* w = placed();
    QRect area;
    if (m_subWindow) {
        if (QMdiArea* mdi = m_subWindow->mdiArea())
            area = mdi->viewport()->rect();
    } else if (w->isWindow()) {
        if (const QScreen* screen = w->screen())
            area = screen->availableGeometry();
    }
    if (area.isEmpty())
        return;
    const QSize size = w->frameGeometry().size();
    const int left = area.left() + qMax(0, (area.width() - size.width()) / 2);
    const int top = area.top() + qMax(0, (area.height() - size.height()) / 2);
    w->move(left, top);
}

void TFormStorage::report(const QString& message, const QString& detail, bool canShowDialog) {
    if (isSignalConnected(QMetaMethod::fromSignal(&TFormStorage::failed))) {
        emit failed(message, detail);
        return;
    }
    if (!canShowDialog) {
        qWarning("lumenfold: %s (%s)", qUtf8Printable(message), qUtf8Printable(detail));
        return;
    }
    QMessageBox::warning(nullptr, QGuiApplication::applicationDisplayName(),
                         messageWithDetail(message, detail));
}

void TFormStorage::restoreOnShow() {
    try {
        restore();
    } catch (const Error& error) {
        report(error.message(), error.detail(), true);
    }
}

void TFormStorage::saveOnClose() {
    if (!m_restored || !m_window)
        return;
    try {
        save(SaveReason::Closing);
    } catch (const Error& error) {
        report(error.message(), error.detail(), true);
    }
}

void TFormStorage::saveOnDestruction() {
    if (m_destructionHandled || !m_restored || m_saved || !m_window)
        return;
    m_destructionHandled = true;
    try {
        save(SaveReason::Destroying);
    } catch (const Error& error) {
        report(error.message(), error.detail(), false);
    }
}

bool TFormStorage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::Show:
        if (event->spontaneous() || watched != placed())
            break;
        // A QMdiSubWindow hides and shows itself while it changes state; an MDI child is shown
        // once, so it is restored once.
        if (m_subWindow) {
            if (m_restoredSubWindow == m_subWindow)
                break;
            m_restoredSubWindow = m_subWindow;
        }
        restoreOnShow();
        break;
    case QEvent::Close:
        if (watched == m_window && !m_dispatchingClose) {
            // The window decides first whether it may close; only an accepted close saves. The
            // event is handed to the window here and then filtered out, so it runs once.
            m_dispatchingClose = true;
            static_cast<QObject*>(m_window.data())->event(event);
            m_dispatchingClose = false;
            if (event->isAccepted())
                saveOnClose();
            return true;
        }
        break;
    case QEvent::ParentChange:
        if (watched == m_window)
            trackSubWindow();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        if (m_subWindow && watched == m_subWindow &&
            !(m_subWindow->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)))
            m_normalRect = QRect(m_subWindow->pos(), m_subWindow->size());
        break;
    default:
        break;
    }
    return false;
}

} // namespace lumenfold
