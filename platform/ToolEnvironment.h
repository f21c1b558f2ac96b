#pragma once

#include <QProcessEnvironment>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

namespace lumenfold {

// Variables set or removed on top of an environment, in the order of the calls; a later change
// of the same name replaces the earlier one. A tool job carries one (its shader path variable,
// HOME), so what a tool runs with is stated where the job is made.
class EnvironmentChanges {
public:
    // Sets the variable, an empty value included (the tool then sees it set and empty).
    void setVariable(const QString& name, const QString& value);
    void removeVariable(const QString& name);
    // Applies the changes, in order, to environment.
    void applyTo(QProcessEnvironment& environment) const;
    bool isEmpty() const { return m_changes.empty(); }
    // The change recorded for name: nothing when there is none; a change to nothing (an empty
    // optional) when the variable is removed.
    std::optional<std::optional<QString>> change(const QString& name) const;

    friend bool operator==(const EnvironmentChanges&, const EnvironmentChanges&) = default;

private:
    void record(const QString& name, std::optional<QString> value);

    std::vector<std::pair<QString, std::optional<QString>>> m_changes;
};

// The environment every tool starts from: the system environment with the changes the
// preferences made (their OK hands SHADERS and HOME to the tools). Each job adds its own changes
// on top, read from the settings when the job is made, so no command depends on what another
// command set. The program's own environment is never changed: changing HOME would move the
// settings file.
class ToolEnvironment : public EnvironmentChanges {
public:
    // The value a tool without changes of its own sees; nothing when the variable is absent.
    std::optional<QString> variable(const QString& name) const;
    // QProcessEnvironment::systemEnvironment() with this environment's changes applied.
    QProcessEnvironment processEnvironment() const;
};

// The folder a command that names none runs in: the program's current directory as the tools
// see it. The shell holds one; the compile moves it to the shader's folder and the quick render
// copies it into its job. The program's own current directory never changes (relative paths of
// the program would break).
class CurrentFolder {
public:
    // The folder set last; the program's current directory until one is set.
    QString path() const;
    void set(const QString& folder) { m_folder = folder; }

private:
    QString m_folder;
};

} // namespace lumenfold
