/*
 * Compares two pictures sample by sample, counts the pixels beyond a tolerance and can keep the
 * absolute differences as a picture. Difference checks the inputs, picks the result's channels and
 * sample type, and splits the rows into bands, one per thread. Each band goes to diffMixed when
 * the sample types differ, else to diffAny, which picks a loop with a fixed channel count or the
 * general diffRows. The threads share the inputs read-only and write to separate rows and
 * counters, so they need no lock; the counters are added up after the join.
 */
#include "Difference.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <thread>
#include <type_traits>
#include <vector>

namespace lumenfold {

namespace {

// Handles pictures of one sample type whose channel counts differ, or are not 1, 3 or 4. Each
// picture is stepped by its own channel count: for RGBA against RGB, channel 1 of pixel 2 is ra[9]
// and rb[7].
template <typename T, typename Tol>
qint64 diffRows(const Picture& a, const Picture& b, Picture& out, int channels, Tol tolerance,
                int y0, int y1) {
    qint64 differing = 0;
    const int na = a.channelCount(), nb = b.channelCount(), no = out.channelCount();
    for (int y = y0; y < y1; ++y) {
        const T* ra = reinterpret_cast<const T*>(a.row(y));
        const T* rb = reinterpret_cast<const T*>(b.row(y));
        T* ro = reinterpret_cast<T*>(out.row(y));
        for (int x = 0, w = a.width(); x < w; ++x) {
            bool differs = false;
            for (int c = 0; c < channels; ++c) {
                const T va = ra[x * na + c], vb = rb[x * nb + c];
                // The smaller value is taken from the larger because unsigned samples cannot hold
                // a negative result: 10 - 250 cast to 8 bits would give 16, not 240.
                const T d = va > vb ? T(va - vb) : T(vb - va);
                ro[x * no + c] = d;
                // Written so that a NaN on either side counts as a difference.
                differs |= !(d <= tolerance);
            }
            differing += differs;
        }
    }
    return differing;
}

// The common case: both pictures and the result have N channels. Two passes over a row, each
// simple enough for the compiler to vectorise: the differences, then the pixels beyond the
// tolerance.
template <typename T, int N, typename Tol>
qint64 diffRowsOf(const Picture& a, const Picture& b, Picture* out, Tol tolerance, int y0, int y1) {
    qint64 differing = 0;
    const int w = a.width();
    // Without a result picture the differences of a row go to a buffer of its own.
    std::vector<T> scratch(out ? 0 : std::size_t(w) * N);
    for (int y = y0; y < y1; ++y) {
        const T* ra = reinterpret_cast<const T*>(a.row(y));
        const T* rb = reinterpret_cast<const T*>(b.row(y));
        T* ro = out ? reinterpret_cast<T*>(out->row(y)) : scratch.data();
        for (int i = 0; i < w * N; ++i) {
            const T va = ra[i], vb = rb[i];
            if constexpr (std::is_floating_point_v<T>)
                ro[i] = std::fabs(va - vb);
            else
                ro[i] = va > vb ? T(va - vb) : T(vb - va);
        }
        // The count of one row fits an int, which keeps the inner loop in one narrow type; only
        // the total over the rows needs 64 bits.
        int count = 0;
        for (int x = 0; x < w; ++x) {
            int beyond = 0;
            for (int c = 0; c < N; ++c)
                // Written so that a NaN counts as a difference.
                beyond |= !(ro[x * N + c] <= tolerance);
            count += beyond;
        }
        differing += count;
    }
    return differing;
}

// channels is the smaller of the two channel counts. out may be null only if both pictures have
// exactly that many and it is 1, 3 or 4, because diffRows dereferences it; Difference makes a
// picture in the other cases.
template <typename T, typename Tol>
qint64 diffAny(const Picture& a, const Picture& b, Picture* out, int channels, Tol tolerance,
               int y0, int y1) {
    if (a.channelCount() == channels && b.channelCount() == channels) {
        if (channels == 4)
            return diffRowsOf<T, 4>(a, b, out, tolerance, y0, y1);
        if (channels == 3)
            return diffRowsOf<T, 3>(a, b, out, tolerance, y0, y1);
        if (channels == 1)
            return diffRowsOf<T, 1>(a, b, out, tolerance, y0, y1);
    }
    return diffRows<T>(a, b, *out, channels, tolerance, y0, y1);
}

// Compares through normalized(), so full scale is 1 in both integer types: 255 in 8 bits and 65535
// in 16 bits differ by 0. out must be Float32 with exactly channels channels, as its rows are
// written with that stride.
qint64 diffMixed(const Picture& a, const Picture& b, Picture& out, int channels, float tolerance,
                 int y0, int y1) {
    qint64 differing = 0;
    for (int y = y0; y < y1; ++y) {
        float* ro = reinterpret_cast<float*>(out.row(y));
        for (int x = 0; x < a.width(); ++x) {
            bool differs = false;
            for (int c = 0; c < channels; ++c) {
                const float d = std::fabs(a.normalized(x, y, c) - b.normalized(x, y, c));
                ro[x * channels + c] = d;
                differs |= !(d <= tolerance);
            }
            differing += differs;
        }
    }
    return differing;
}

} // namespace

DifferenceResult Difference(const Picture& a, const Picture& b, float tolerance, int threads,
                            bool withPicture) {
    DifferenceResult result;
    if (a.isNull() || b.isNull()) {
        result.error = QCoreApplication::translate("Difference", "Both pictures are needed.");
        return result;
    }
    if (a.width() != b.width() || a.height() != b.height() || a.scale() != b.scale()) {
        result.error = QCoreApplication::translate(
                           "Difference", "The pictures differ in size (%1 x %2 and %3 x %4).")
                           .arg(a.fullWidth())
                           .arg(a.fullHeight())
                           .arg(b.fullWidth())
                           .arg(b.fullHeight());
        return result;
    }
    const int channels = std::min(a.channelCount(), b.channelCount());
    const SampleType type = a.type() == b.type() ? a.type() : SampleType::Float32;
    // Counting alone needs no picture, except where the channels or types do not match.
    const bool plain = a.type() == b.type() && a.channelCount() == b.channelCount() &&
                       (channels == 1 || channels == 3 || channels == 4);
    std::shared_ptr<Picture> out;
    if (withPicture || !plain) {
        out = std::make_shared<Picture>(a.width(), a.height(), a.channels().mid(0, channels), type);
        out->setFullSize(a.fullWidth(), a.fullHeight(), a.scale());
    }

    // hardware_concurrency may return 0 when the number is unknown; the clamp turns that into 1,
    // and 16 cores into 8.
    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    // With no more threads than rows, no band is empty.
    threads = std::min(threads, a.height());
    std::vector<qint64> counts(std::size_t(threads), 0);
    const auto work = [&](int k) {
        // Neighbouring bands share their boundary, so no row is missed or done twice: 10 rows on 3
        // threads give 0-3, 3-6 and 6-10, the end excluded. The 64-bit product keeps height * k
        // from overflowing.
        const int y0 = int(qint64(a.height()) * k / threads);
        const int y1 = int(qint64(a.height()) * (k + 1) / threads);
        qint64& n = counts[std::size_t(k)];
        if (a.type() != b.type())
            n = diffMixed(a, b, *out, channels, tolerance, y0, y1);
        else if (type == SampleType::UInt8)
            n = diffAny<uint8_t>(a, b, out.get(), channels,
                                 int(std::floor(tolerance * 255.0f + 1e-4f)), y0, y1);
        else if (type == SampleType::UInt16)
            n = diffAny<uint16_t>(a, b, out.get(), channels,
                                  int(std::floor(tolerance * 65535.0f + 1e-3f)), y0, y1);
        else
            n = diffAny<float>(a, b, out.get(), channels, tolerance, y0, y1);
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < threads; ++k)
        workers.emplace_back(work, k);
    // The calling thread does band 0 itself, so a single thread starts no worker.
    work(0);
    // The workers use counts, out and other locals by reference, so they must end before the
    // counts are read and before this function returns.
    for (std::thread& t : workers)
        t.join();
    for (qint64 n : counts)
        result.differing += n;
    result.total = qint64(a.width()) * a.height();
    // A picture made only because the channels did not match is dropped here when the caller asked
    // for counts alone.
    if (withPicture)
        result.picture = std::move(out);
    return result;
}

} // namespace lumenfold
