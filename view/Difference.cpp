#include "Difference.h"

#include <QCoreApplication>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

namespace lumenfold {

namespace {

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

DifferenceResult Difference(const Picture& a, const Picture& b, float tolerance, int threads) {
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
    auto out = std::make_shared<Picture>(a.width(), a.height(), a.channels().mid(0, channels), type);
    out->setFullSize(a.fullWidth(), a.fullHeight(), a.scale());

    if (threads <= 0)
        threads = int(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
    threads = std::min(threads, a.height());
    std::vector<qint64> counts(std::size_t(threads), 0);
    const auto work = [&](int k) {
        const int y0 = int(qint64(a.height()) * k / threads);
        const int y1 = int(qint64(a.height()) * (k + 1) / threads);
        qint64& n = counts[std::size_t(k)];
        if (a.type() != b.type())
            n = diffMixed(a, b, *out, channels, tolerance, y0, y1);
        else if (type == SampleType::UInt8)
            n = diffRows<uint8_t>(a, b, *out, channels, int(std::floor(tolerance * 255.0f + 1e-4f)), y0, y1);
        else if (type == SampleType::UInt16)
            n = diffRows<uint16_t>(a, b, *out, channels, int(std::floor(tolerance * 65535.0f + 1e-3f)), y0, y1);
        else
            n = diffRows<float>(a, b, *out, channels, tolerance, y0, y1);
    };
    std::vector<std::thread> workers;
    for (int k = 1; k < threads; ++k)
        workers.emplace_back(work, k);
    work(0);
    for (std::thread& t : workers)
        t.join();
    for (qint64 n : counts)
        result.differing += n;
    result.total = qint64(a.width()) * a.height();
    result.picture = std::move(out);
    return result;
}

} // namespace lumenfold
