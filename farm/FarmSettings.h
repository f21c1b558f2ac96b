#pragma once

#include "FarmJob.h"
#include "SettingsNames.h"

#include <QString>

namespace lumenfold {
class SettingsStore;
}

namespace lumenfold::farm {

// The [Farm] section of the settings store: where and how frames run by default.
namespace settings {
inline constexpr QLatin1StringView kFarm{"Farm"};
// "slurm" or "local" (this machine).
inline constexpr StoredSetting Kind{kFarm, QLatin1StringView("Kind"), QLatin1StringView("slurm")};
inline constexpr StoredSetting Partition{kFarm, QLatin1StringView("Partition"), {}};
// Slurm's configuration file (SLURM_CONF); empty: the system's own.
inline constexpr StoredSetting SlurmConf{kFarm, QLatin1StringView("SlurmConf"), {}};
inline constexpr StoredSetting Cpus{kFarm, QLatin1StringView("CpusPerFrame"),
                                    QLatin1StringView("1")};
// Megabytes per frame; 0: the cluster's default.
inline constexpr StoredSetting Memory{kFarm, QLatin1StringView("MemoryMB"), QLatin1StringView("0")};
// Minutes per frame; 0: no limit.
inline constexpr StoredSetting TimeLimit{kFarm, QLatin1StringView("TimeLimitMin"),
                                         QLatin1StringView("0")};
// Where job folders are made; empty: a "lumenfold-jobs" folder in each output folder.
inline constexpr StoredSetting JobRoot{kFarm, QLatin1StringView("JobRoot"), {}};
} // namespace settings

// The stored farm settings, each clamped to its valid range.
struct FarmSettings {
    FarmOptions options;
    QString jobRoot;
};
FarmSettings ReadFarmSettings(const SettingsStore& store);
void WriteFarmSettings(SettingsStore& store, const FarmSettings& values);

} // namespace lumenfold::farm
