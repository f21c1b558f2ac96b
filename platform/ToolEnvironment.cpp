#include "ToolEnvironment.h"

#include <QDir>

#include <algorithm>

namespace lumenfold {

void EnvironmentChanges::setVariable(const QString& name, const QString& value) {
    record(name, value);
}

void EnvironmentChanges::removeVariable(const QString& name) {
    record(name, std::nullopt);
}

void EnvironmentChanges::record(const QString& name, std::optional<QString> value) {
    const auto it = std::find_if(m_changes.begin(), m_changes.end(),
                                 [&](const auto& entry) { return entry.first == name; });
    if (it != m_changes.end())
        it->second = std::move(value);
    else
        m_changes.emplace_back(name, std::move(value));
}

void EnvironmentChanges::applyTo(QProcessEnvironment& environment) const {
    for (const auto& [name, value] : m_changes) {
        if (value)
            environment.insert(name, *value);
        else
            environment.remove(name);
    }
}

std::optional<std::optional<QString>> EnvironmentChanges::change(const QString& name) const {
    for (const auto& [entry, value] : m_changes) {
        if (entry == name)
            return value;
    }
    return std::nullopt;
}

std::optional<QString> ToolEnvironment::variable(const QString& name) const {
    const QProcessEnvironment env = processEnvironment();
    if (!env.contains(name))
        return std::nullopt;
    return env.value(name);
}

QProcessEnvironment ToolEnvironment::processEnvironment() const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    applyTo(env);
    return env;
}

QString CurrentFolder::path() const {
    return m_folder.isEmpty() ? QDir::currentPath() : m_folder;
}

} // namespace lumenfold
