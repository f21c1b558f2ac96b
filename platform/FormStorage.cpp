#include "FormStorage.h"

#include "ToolBarDocking.h"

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

namespace {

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

std::vector<StoredValue> TFormStorage::storedValues() const {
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

void TFormStorage::appendPropertyValues(std::vector<StoredValue>& values, QObject* component,
                                        const QMetaProperty& property, const QString& name) const {
    QPointer<QObject> object(component);
    const QMetaType type = property.metaType();
    const PropertyAccess access{
        [object, property] { return object ? property.read(object) : QVariant(); },
        [object, property](const QVariant& value) {
            if (object && property.isWritable())
                property.write(object, value);
        }};
    if (type.id() == QMetaType::QFont) {
        appendFontCodecs(
            values, name, access, fontColorAccess(component, property),
            [object] { return dpiOf(object); }, m_keptTexts);
        return;
    }
    if (type.flags() & QMetaType::PointerToQObject) {
        appendReferenceValue(values, component, property, name);
        return;
    }
    const std::optional<QMetaEnum> enumeration =
        property.isEnumType() ? std::optional(property.enumerator()) : std::nullopt;
    if (!appendValueCodecs(values, name, type, enumeration, access))
        qWarning("lumenfold: %s.%s has a type form storage cannot store (%s)",
                 qUtf8Printable(component->objectName()), property.name(), type.name());
}

// A stored font's colour: the component's property P + "Color" (an int keeps system colours)
// when it has one, else the widget's foreground palette colour, the window-text system colour
// while the palette does not set it.
FontColorAccess TFormStorage::fontColorAccess(QObject* component, const QMetaProperty& property) {
    QPointer<QObject> object(component);
    const std::optional<QMetaProperty> colorProperty =
        findProperty(component, QString::fromLatin1(property.name()) + QStringLiteral("Color"));
    QPointer<QWidget> widget(qobject_cast<QWidget*>(component));
    auto read = [=]() -> int {
        if (!object)
            return kWindowTextColor;
        if (colorProperty) {
            const QVariant v = colorProperty->read(object);
            if (v.metaType().id() == QMetaType::QColor)
                return storedColorFromColor(v.value<QColor>());
            return v.toInt();
        }
        if (widget) {
            const QPalette palette = widget->palette();
            const QPalette::ColorRole role = widget->foregroundRole();
            if (palette.isBrushSet(QPalette::Active, role))
                return storedColorFromColor(palette.color(role));
        }
        return kWindowTextColor;
    };
    auto write = [=](int color) {
        if (!object)
            return;
        if (colorProperty) {
            if (colorProperty->metaType().id() == QMetaType::QColor)
                colorProperty->write(object, resolveStoredColor(color));
            else
                colorProperty->write(object, color);
            return;
        }
        if (!widget)
            return;
        QPalette palette = widget->palette();
        const QPalette::ColorRole role = widget->foregroundRole();
        // A system colour on a palette that does not set the colour: keep following the
        // system's palette.
        if (isSystemColor(color) && !palette.isBrushSet(QPalette::Active, role))
            return;
        palette.setColor(role, resolveStoredColor(color));
        widget->setPalette(palette);
    };
    return {read, write};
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
    forgetRestoredDockPositions(m_window);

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
        auto* sub = qobject_cast<QMdiSubWindow*>(m_subWindow.data());
        if (QMdiArea* mdi = sub ? sub->mdiArea() : nullptr)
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
