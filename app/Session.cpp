#include "Session.h"

#include "SettingsEncoding.h"
#include "SettingsStore.h"

namespace lumenfold {

namespace {

const QString kMainPrefs = QStringLiteral("MainPrefs");
const QString kEnabled = QStringLiteral("ReopenDocuments");
const QString kSection = QStringLiteral("Session");

QString indexed(const char* name, int i) {
    return QLatin1String(name) + QString::number(i);
}

} // namespace

bool Session::enabled(const SettingsStore& store) {
    const QString text = store.ReadString(kMainPrefs, kEnabled, encodeBoolean(false));
    return decodeBoolean(text).value_or(false) ||
           text.compare(QLatin1String("Yes"), Qt::CaseInsensitive) == 0 ||
           text == QLatin1String("1");
}

void Session::setEnabled(SettingsStore& store, bool on) {
    store.WriteString(kMainPrefs, kEnabled, encodeBoolean(on));
}

Session Session::read(const SettingsStore& store) {
    Session session;
    const int count = std::clamp(store.ReadInteger(kSection, QStringLiteral("Count"), 0), 0, 1000);
    for (int i = 0; i < count; ++i) {
        SessionDocument doc;
        doc.path = store.ReadString(kSection, indexed("Path", i), QString());
        if (doc.path.isEmpty())
            continue;
        doc.caret = std::max(0, store.ReadInteger(kSection, indexed("Caret", i), 0));
        doc.firstLine = std::max(0, store.ReadInteger(kSection, indexed("Line", i), 0));
        const QStringList place =
            store.ReadString(kSection, indexed("Place", i), QString()).split(QLatin1Char(','));
        if (place.size() == 4)
            doc.place =
                QRect(place[0].toInt(), place[1].toInt(), place[2].toInt(), place[3].toInt());
        session.documents.push_back(doc);
    }
    session.active = store.ReadInteger(kSection, QStringLiteral("Active"), -1);
    if (session.active >= int(session.documents.size()))
        session.active = -1;
    return session;
}

void Session::write(SettingsStore& store) const {
    store.EraseSection(kSection);
    store.WriteInteger(kSection, QStringLiteral("Count"), int(documents.size()));
    for (int i = 0; i < int(documents.size()); ++i) {
        const SessionDocument& doc = documents[size_t(i)];
        store.WriteString(kSection, indexed("Path", i), doc.path);
        store.WriteInteger(kSection, indexed("Caret", i),
                           int(std::min<qsizetype>(doc.caret, INT_MAX)));
        store.WriteInteger(kSection, indexed("Line", i), doc.firstLine);
        store.WriteString(kSection, indexed("Place", i),
                          QStringLiteral("%1,%2,%3,%4")
                              .arg(doc.place.x())
                              .arg(doc.place.y())
                              .arg(doc.place.width())
                              .arg(doc.place.height()));
    }
    store.WriteInteger(kSection, QStringLiteral("Active"), active);
}

} // namespace lumenfold
