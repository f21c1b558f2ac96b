#include "EditorViewSettings.h"

#include "SettingsNames.h"

namespace lumenfold {

EditorViewSettings EditorViewSettings::Read(const SettingsStore& store) {
    EditorViewSettings settings;
    settings.lineNumbers = settings::mainprefs::LineNumbers.readSwitch(store);
    settings.foldMargin = settings::mainprefs::FoldMargin.readSwitch(store);
    settings.highlighting = settings::mainprefs::Highlighting.readSwitch(store);
    return settings;
}

void EditorViewSettings::Write(SettingsStore& store) const {
    settings::mainprefs::LineNumbers.writeSwitch(store, lineNumbers);
    settings::mainprefs::FoldMargin.writeSwitch(store, foldMargin);
    settings::mainprefs::Highlighting.writeSwitch(store, highlighting);
}

} // namespace lumenfold
