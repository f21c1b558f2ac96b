#pragma once

#include "SettingsDocument.h"

#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace lumenfold {

// The per-user settings file: $XDG_CONFIG_HOME/Brackenvale/lumenfold.conf, or
// $HOME/.config/Brackenvale/lumenfold.conf when XDG_CONFIG_HOME is unset or empty.
// Looked up afresh at every call, so a test isolates itself by setting XDG_CONFIG_HOME.
QString settingsFilePath();

// Reads the integer encoding of the settings: signed decimal, or "0x"/"0X" followed by
// hexadecimal digits when the text is longer than two characters. Nothing for any other text.
std::optional<int> parseStoredInteger(QStringView text);

// One opened settings store is one transaction. Reads see the file as it was when the store was
// opened, plus this store's own writes. Writes and section deletions are committed together by
// Close(), or by the destructor when Close() was not called: under an exclusive lock the file is
// read again, the changes are applied in order, and the file is replaced atomically. Readers never
// see a half-written file and two processes writing different values lose neither.
//
// Use it on the stack, for one command:
//     SettingsStore store;
//     const QString dir = store.ReadString("EnvVariables", "BinPathEdit_Text", {});
// A failed commit throws Error ("Failed to create key %s", "Failed to set data for '%s'"); from
// the destructor it throws only when no other exception is in flight. When the file exists but
// cannot be read, every read (SectionExists too) throws Error ("Failed to get data for '%s'").
class SettingsStore {
public:
    SettingsStore();
    explicit SettingsStore(QString filePath);
    ~SettingsStore() noexcept(false);
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    const QString& filePath() const { return m_filePath; }

    // The value's text; the default when the section or value is missing. A present but empty
    // value gives empty text.
    QString ReadString(const QString& section, const QString& name, const QString& def) const;
    // The value read with the integer encoding; the default when missing or not a number.
    int ReadInteger(const QString& section, const QString& name, int def) const;
    void WriteString(const QString& section, const QString& name, const QString& text);
    void WriteInteger(const QString& section, const QString& name, int value);
    void WriteBool(const QString& section, const QString& name, bool value); // "1" or "0"
    bool SectionExists(const QString& section) const;
    // Whether the section holds a value of that name (an empty value counts).
    bool ValueExists(const QString& section, const QString& name) const;
    // All value texts of the section in file order (the names are not interpreted).
    QStringList ReadSectionValues(const QString& section) const;
    void EraseSection(const QString& section);

    // Commits the pending changes; throws Error when they cannot be written. Reads stay possible.
    void Close();

private:
    struct Change {
        enum Kind { Write, Erase } kind;
        QString section;
        QString name;
        QString text;
    };
    // Throws Error naming what was asked for when the settings file could not be read.
    void requireRead(const QString& name) const;
    std::optional<QString> lookup(const QString& section, const QString& name) const;
    void commit();

    QString m_filePath;
    SettingsDocument m_document;
    std::vector<Change> m_changes;
    QString m_readFailure; // why an existing settings file could not be read
    int m_uncaughtAtOpen = 0;
};

} // namespace lumenfold
