#pragma once

#include "Picture.h"

#include <QImage>
#include <QPointF>
#include <QRect>

#include <array>
#include <optional>

namespace lumenfold {

// Where the picture sits on the screen: a full-size picture pixel (x, y) covers the screen
// pixels from (x * zoom + offset) on.
struct ViewTransform {
    double zoom = 1.0;
    QPointF offset;

    QPointF toPicture(QPointF screen) const { return (screen - offset) / zoom; }
    QPointF toScreen(QPointF picture) const { return picture * zoom + offset; }
    // The transform that shows a picture of that size whole and centred in the area.
    static ViewTransform fit(QSize picture, QSize area);
    // Zooms by factor about the screen point, which keeps showing the same picture point.
    ViewTransform zoomedAbout(QPointF screen, double factor) const;
};

// How samples become screen colours.
struct DisplaySettings {
    // Red, green, blue shown; alpha: the colour over a checkerboard by its alpha.
    std::array<bool, 4> channels{true, true, true, true};
    // A single channel (index into the picture's channels) shown as greys; -1: colour.
    int soloChannel = -1;
    // Exposure in stops and display gamma, applied to every value on the common 0..1 scale.
    double exposure = 0.0;
    double gamma = 1.0;
    // A solo channel is mapped from [low, high] to black .. white (a depth picture's near and
    // far); unset: 0..1.
    std::optional<std::pair<float, float>> soloRange;
};

// The smallest and largest finite value of channel c (a depth picture's near and far). Empty
// when the channel holds no finite value.
std::optional<std::pair<float, float>> channelRange(const Picture& picture, int c);

// Paints the part area of target (QImage::Format_RGB32) with the picture as the transform and
// settings say; what lies outside the picture is dark grey. Nearest-pixel sampling: each screen
// pixel shows the picture pixel under it, so a pointer value is the value seen.
void RenderViewport(const Picture& picture, const DisplaySettings& settings,
                    const ViewTransform& transform, QImage& target, QRect area);

// Whether two pictures have the same size, channels and type (a difference can be painted).
bool sameLayout(const Picture& a, const Picture& b);

// Paints |picture - minus| per channel as RenderViewport paints a picture (the exposure is the
// gain; alpha is a channel like the others). Pictures of different layouts paint picture alone.
void RenderDifferenceViewport(const Picture& picture, const Picture* minus,
                              const DisplaySettings& settings, const ViewTransform& transform,
                              QImage& target, QRect area);

} // namespace lumenfold
