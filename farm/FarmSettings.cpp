/*
 * Moves the farm defaults between the settings store and a FarmSettings value. Reading normalises
 * what the store holds while writing stores the values as given, so a number out of range is
 * corrected at the next read.
 */
#include "FarmSettings.h"

#include "SettingsStore.h"

namespace lumenfold::farm {

FarmSettings ReadFarmSettings(const SettingsStore& store) {
    FarmSettings s;
    // Any text other than "local", in upper or lower case, means Slurm, so an unknown kind falls
    // back to the default.
    s.options.kind = settings::Kind.read(store).compare(u"local", Qt::CaseInsensitive) == 0
                         ? FarmKind::Local
                         : FarmKind::Slurm;
    s.options.partition = settings::Partition.read(store).trimmed();
    s.options.slurmConf = settings::SlurmConf.read(store);
    // A number out of range moves to the nearest bound: 0 CPUs becomes 1, and 9000 becomes 4096.
    s.options.cpusPerFrame = qBound(1, settings::Cpus.readInteger(store), 4096);
    s.options.memoryMb = qBound(0, settings::Memory.readInteger(store), 1 << 30);
    s.options.timeLimitMin = qBound(0, settings::TimeLimit.readInteger(store), 525600);
    s.jobRoot = settings::JobRoot.read(store);
    return s;
}

void WriteFarmSettings(SettingsStore& store, const FarmSettings& v) {
    settings::Kind.write(store, v.options.kind == FarmKind::Local ? QStringLiteral("local")
                                                                  : QStringLiteral("slurm"));
    settings::Partition.write(store, v.options.partition);
    settings::SlurmConf.write(store, v.options.slurmConf);
    settings::Cpus.writeInteger(store, v.options.cpusPerFrame);
    settings::Memory.writeInteger(store, v.options.memoryMb);
    settings::TimeLimit.writeInteger(store, v.options.timeLimitMin);
    settings::JobRoot.write(store, v.jobRoot);
}

} // namespace lumenfold::farm
