#pragma once

#include "Vm.h"

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace lumenfold::sl {

// The point-cloud files of bake3d() and texture3d(), and the texture files of bake(): text,
// one point per line (see tools/README.md). Render threads share one instance, so every call
// locks.
class PointCloudFiles {
public:
    static PointCloudFiles& instance();
    ~PointCloudFiles();

    // Adds a point to FILE (made afresh on its first point in this process); false when the
    // file cannot be written.
    bool bake3d(const std::string& file, const float P[3], const float N[3],
                const std::vector<BakedChannel>& channels);
    // Adds one (s, t, values) line to a bake() file.
    bool bake(const std::string& file, float s, float t, const std::vector<float>& values);
    // The values of CHANNEL at the point nearest to P (width floats); false when the file or
    // the channel is missing.
    bool lookup(const std::string& file, std::string_view channel, const float P[3], float* out,
                int width);
    // Writes out what is buffered (the end of a render).
    void flush();

private:
    struct Cloud {
        int width = 0;
        float cell = 1;
        std::vector<float> points; // x y z per point
        std::vector<float> values; // width per point
        std::unordered_map<uint64_t, std::vector<uint32_t>> grid;
    };
    std::FILE* open(const std::string& file, const char* header);
    const Cloud* load(const std::string& file, std::string_view channel, int width);

    std::mutex m_mutex;
    std::map<std::string, std::FILE*> m_writing;
    std::map<std::string, std::unique_ptr<Cloud>> m_reading; // file + '\n' + channel
};

} // namespace lumenfold::sl
