/*
 * Writes baked points and (s, t) samples to text files and finds the nearest baked point again,
 * for three built-ins of the shading language. The built-ins at the end run lane by lane and reach
 * the files through x.services(). A file being written stays open from its first point until the
 * destructor closes it. For reading, lookup has load parse a file once per channel into a grid of
 * cells, which stays in memory, and then searches that grid outwards from P. bake3d, bake, lookup
 * and flush take m_mutex, which is not recursive, so open and load expect it to be held already
 * and must not lock it.
 */
#include "PointCloud.h"

#include "BuiltinTable.h"
#include "Vm.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <sstream>

namespace lumenfold::sl {

PointCloudFiles& PointCloudFiles::instance() {
    static PointCloudFiles files;
    return files;
}

PointCloudFiles::~PointCloudFiles() {
    for (auto& [name, f] : m_writing)
        if (f)
            std::fclose(f);
}

// The map keeps the stream, so "w" empties an existing file once and later points are appended to
// what is open. The header goes out with that first opening; load accepts a cloud only under the
// header that bake3d passes.
std::FILE* PointCloudFiles::open(const std::string& file, const char* header) {
    auto it = m_writing.find(file);
    if (it != m_writing.end())
        return it->second;
    std::FILE* f = std::fopen(file.c_str(), "w");
    if (f)
        std::fprintf(f, "%s\n", header);
    // A file that cannot be made is not tried again for every point.
    m_writing[file] = f;
    return f;
}

bool PointCloudFiles::bake3d(const std::string& file, const float P[3], const float N[3],
                             const std::vector<BakedChannel>& channels) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::FILE* f = open(file, "lumenfold-ptc 1");
    if (!f)
        return false;
    // Nine significant digits are enough to read back the same float. Each channel follows as
    // name, letter and values: a channel occ with letter f and value 0.5 adds " occ f 0.5". load
    // splits the line at blanks, so a name must not contain any.
    std::fprintf(f, "%.9g %.9g %.9g %.9g %.9g %.9g", P[0], P[1], P[2], N[0], N[1], N[2]);
    for (const auto& c : channels) {
        std::fprintf(f, " %s %c", c.name.c_str(), c.letter);
        for (float v : c.values)
            std::fprintf(f, " %.9g", v);
    }
    std::fputc('\n', f);
    // The error flag of a stream stays set, so after one failed write the later points of this
    // file report false too. Output is buffered, so a failure may show only some points later.
    return !std::ferror(f);
}

bool PointCloudFiles::bake(const std::string& file, float s, float t,
                           const std::vector<float>& values) {
    std::lock_guard<std::mutex> lock(m_mutex);
    std::FILE* f = open(file, "lumenfold-bake 1");
    if (!f)
        return false;
    std::fprintf(f, "%.9g %.9g", s, t);
    for (float v : values)
        std::fprintf(f, " %.9g", v);
    std::fputc('\n', f);
    return !std::ferror(f);
}

void PointCloudFiles::flush() {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto& [name, f] : m_writing)
        if (f)
            std::fflush(f);
}

namespace {

// floor, not a plain cast, keeps cells equally wide across zero: with a cell of 1, -0.5 falls in
// cell -1 and 0.5 in cell 0. The clamp comes before the cast so that the number fits the 21 bits
// cellKey has for it.
int64_t cellOf(float v, float cell) {
    double c = std::floor(static_cast<double>(v) / cell);
    return static_cast<int64_t>(std::clamp(c, -1e6, 1e6));
}
// Packs three cell numbers into 21 bits each. Adding 2^20 = 1048576 makes them non-negative: the
// clamp in cellOf plus 63 rings in lookup reach 1000063 at most, which becomes 2048639 and stays
// below 2^21 = 2097152, so distinct cells get distinct keys.
uint64_t cellKey(int64_t x, int64_t y, int64_t z) {
    auto part = [](int64_t v) { return static_cast<uint64_t>(v + (1 << 20)) & 0x1fffff; };
    return part(x) | part(y) << 21 | part(z) << 42;
}
// Letters other than 'f' count as three floats, so the built-ins turn away 's' and 'm' before they
// ask.
int widthOf(char letter) {
    return letter == 'f' ? 1 : 3;
}

} // namespace

// Null means the file could not be read or has another header, and it is cached like a cloud, so
// the file is not opened again. A channel that no line holds gives a cloud without points instead.
// The pointer stays valid because the map owns the cloud and drops no entry.
const PointCloudFiles::Cloud* PointCloudFiles::load(const std::string& file,
                                                    std::string_view channel, int width) {
    std::string key = file + '\n' + std::string(channel);
    auto it = m_reading.find(key);
    if (it != m_reading.end())
        return it->second.get();
    std::unique_ptr<Cloud> cloud;
    std::ifstream in(file);
    std::string line;
    if (in && std::getline(in, line) && line == "lumenfold-ptc 1") {
        cloud = std::make_unique<Cloud>();
        cloud->width = width;
        float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            float p[3], n[3];
            if (!(fields >> p[0] >> p[1] >> p[2] >> n[0] >> n[1] >> n[2]))
                continue;
            std::string name;
            char letter = 0;
            while (fields >> name >> letter) {
                int w = widthOf(letter);
                std::vector<float> v(static_cast<size_t>(w));
                for (float& x : v)
                    fields >> x;
                // Values of other channels are read too, to get to the next name. A list that
                // breaks off leaves the stream failed, so this continue also ends the loop over
                // the line.
                if (!fields || name != channel || w != width)
                    continue;
                for (int k = 0; k < 3; ++k) {
                    cloud->points.push_back(p[k]);
                    lo[k] = std::min(lo[k], p[k]);
                    hi[k] = std::max(hi[k], p[k]);
                }
                cloud->values.insert(cloud->values.end(), v.begin(), v.end());
            }
        }
        size_t count = cloud->points.size() / 3;
        if (count > 0) {
            // The cell is sized for about one point per cell if the points filled a cube: 1000
            // points over an extent of 10 give a cell of 10 / 10 = 1. The lower bound of 1e-6
            // keeps the division in cellOf away from zero when all points coincide.
            float extent = std::max({hi[0] - lo[0], hi[1] - lo[1], hi[2] - lo[2], 1e-6f});
            cloud->cell = extent / std::max(1.0f, std::cbrt(static_cast<float>(count)));
            for (size_t i = 0; i < count; ++i) {
                const float* q = &cloud->points[i * 3];
                cloud
                    ->grid[cellKey(cellOf(q[0], cloud->cell), cellOf(q[1], cloud->cell),
                                   cellOf(q[2], cloud->cell))]
                    .push_back(static_cast<uint32_t>(i));
            }
        }
    }
    const Cloud* result = cloud.get();
    m_reading[key] = std::move(cloud);
    return result;
}

bool PointCloudFiles::lookup(const std::string& file, std::string_view channel, const float P[3],
                             float* out, int width) {
    std::lock_guard<std::mutex> lock(m_mutex);
    const Cloud* cloud = load(file, channel, width);
    if (!cloud || cloud->points.empty())
        return false;
    int64_t c[3] = {cellOf(P[0], cloud->cell), cellOf(P[1], cloud->cell),
                    cellOf(P[2], cloud->cell)};
    float best = std::numeric_limits<float>::max();
    long found = -1;
    // Rings of cells outwards until the nearest point found lies closer than the next ring.
    for (int64_t r = 0; r < 64; ++r) {
        for (int64_t dx = -r; dx <= r; ++dx)
            for (int64_t dy = -r; dy <= r; ++dy)
                for (int64_t dz = -r; dz <= r; ++dz) {
                    // Visits just the shell of the cube, as the inner cells were searched in
                    // earlier rings: r = 1 takes 26 of the 27 cells.
                    if (std::max({std::abs(dx), std::abs(dy), std::abs(dz)}) != r)
                        continue;
                    auto it = cloud->grid.find(cellKey(c[0] + dx, c[1] + dy, c[2] + dz));
                    if (it == cloud->grid.end())
                        continue;
                    for (uint32_t i : it->second) {
                        const float* q = &cloud->points[static_cast<size_t>(i) * 3];
                        float d = (q[0] - P[0]) * (q[0] - P[0]) + (q[1] - P[1]) * (q[1] - P[1]) +
                                  (q[2] - P[2]) * (q[2] - P[2]);
                        if (d < best) {
                            best = d;
                            found = i;
                        }
                    }
                }
        // P may lie at the very edge of its cell, so ring r + 1 is sure to be only r cells away.
        // With a cell of 2, a hit after ring 3 is final once it lies within 6. best is a squared
        // distance, hence reach * reach.
        float reach = static_cast<float>(r) * cloud->cell;
        if (found >= 0 && best <= reach * reach)
            break;
    }
    // Also reached when the cloud has points but none within 63 cells of P.
    if (found < 0)
        return false;
    for (int k = 0; k < width; ++k)
        out[k] = cloud->values[static_cast<size_t>(found) * static_cast<size_t>(width) +
                               static_cast<size_t>(k)];
    return true;
}

// The built-ins.

namespace {

// P and N in world space, so a cloud baked in one render reads back in another.
void toWorld(Exec& x, int l, int32_t pSlot, int32_t nSlot, float P[3], float N[3]) {
    float m[16];
    bool ok = x.services() && x.services()->spaceMatrix("current", "world", m);
    for (int k = 0; k < 3; ++k) {
        P[k] = x.f(pSlot + k, l);
        N[k] = nSlot >= 0 ? x.f(nSlot + k, l) : 0.0f;
    }
    if (!ok)
        return;
    // Row vector times matrix, with the translation in m[12] to m[14]; N is a direction and takes
    // no translation. The copies are needed because P and N are overwritten while later components
    // still read the old values.
    float p[3] = {P[0], P[1], P[2]}, n[3] = {N[0], N[1], N[2]};
    for (int k = 0; k < 3; ++k) {
        P[k] = p[0] * m[k] + p[1] * m[4 + k] + p[2] * m[8 + k] + m[12 + k];
        N[k] = n[0] * m[k] + n[1] * m[4 + k] + n[2] * m[8 + k];
    }
}

// bake3d(file, channels, P, N, "name", value, ...): 1 where the point was written.
void bake3d(Exec& x, const int32_t* o, int n) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l))
            continue;
        float P[3], N[3];
        toWorld(x, l, o[3], o[4], P, N);
        std::vector<BakedChannel> channels;
        // From o[5] on, operands come in fours: letter and slot of the name, then letter and slot
        // of the value. With n = 13 the groups start at 5 and 9. An unusable group is left out,
        // and the point is still written with the others.
        for (int k = 5; k + 3 < n; k += 4) {
            char letter = static_cast<char>(o[k + 2]);
            if (o[k] != 's' || letter == 's' || letter == 'm')
                continue;
            BakedChannel c;
            c.name = x.str(o[k + 1], l);
            if (c.name.empty() || c.name.find_first_of(" \t\n") != std::string::npos)
                continue;
            c.letter = letter;
            for (int e = 0; e < widthOf(letter); ++e)
                c.values.push_back(x.f(o[k + 3] + e, l));
            channels.push_back(std::move(c));
        }
        x.f(o[0], l) =
            x.services() && x.services()->bake3d(x.str(o[1], l), P, N, channels) ? 1.0f : 0.0f;
    }
}

// texture3d(file, P, N, "name", output value, ...): 1 where every channel was found.
void texture3d(Exec& x, const int32_t* o, int n) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l))
            continue;
        float P[3], N[3];
        toWorld(x, l, o[2], o[3], P, N);
        bool all = true;
        for (int k = 4; k + 3 < n; k += 4) {
            char letter = static_cast<char>(o[k + 2]);
            if (o[k] != 's' || letter == 's' || letter == 'm') {
                all = false;
                continue;
            }
            float v[3] = {0, 0, 0};
            // all stands last in the chain so that the remaining channels are still looked up
            // after one has failed.
            all = x.services() &&
                  x.services()->texture3d(x.str(o[1], l), x.str(o[k + 1], l), P, v,
                                          widthOf(letter)) &&
                  all;
            for (int e = 0; e < widthOf(letter); ++e)
                x.f(o[k + 3] + e, l) = v[e];
        }
        x.f(o[0], l) = all ? 1.0f : 0.0f;
    }
}

// bake(file, s, t, value): one line per point.
void bake(Exec& x, const int32_t* o, int n) {
    for (int l = 0; l < x.lanes(); ++l) {
        if (!x.active(l) || n < 6)
            continue;
        std::vector<float> v;
        char letter = static_cast<char>(o[4]);
        for (int e = 0; e < widthOf(letter); ++e)
            v.push_back(x.f(o[5] + e, l));
        if (x.services())
            x.services()->bake(x.str(o[1], l), x.f(o[2], l), x.f(o[3], l), v);
    }
}

} // namespace

// The letters after the colon follow the order in which each function reads its fixed operands
// from o, beginning at o[1]; change both together.
void addPointCloudBuiltins(std::vector<Builtin>& t) {
    t.push_back({"bake3d", "f:sspn*", bake3d});
    t.push_back({"texture3d", "f:spn*", texture3d});
    t.push_back({"bake", "0:sff*", bake});
}

} // namespace lumenfold::sl
