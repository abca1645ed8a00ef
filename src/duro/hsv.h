#pragma once
// Pixel colours (blue, green, red in the low three bytes) to and from hue,
// saturation and value: hue 0 to 360, saturation and value 0 to 1. Used by
// the edge shades and by the effects that work on colour.

#include <algorithm>
#include <cmath>
#include <cstdint>

struct Hsv {
    double h, s, v;
};

inline Hsv to_hsv(uint32_t p) {
    const double b = (p & 0xFF) / 255.0, g = ((p >> 8) & 0xFF) / 255.0, r = ((p >> 16) & 0xFF) / 255.0;
    const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
    const double d = mx - mn;
    Hsv o{0, mx == 0 ? 0 : d / mx, mx};
    if (d > 0) {
        if (mx == r) o.h = 60 * std::fmod((g - b) / d + 6, 6);
        else if (mx == g) o.h = 60 * ((b - r) / d + 2);
        else o.h = 60 * ((r - g) / d + 4);
    }
    return o;
}

// Each channel is the truncated value times 255; the alpha byte is 0.
inline uint32_t from_hsv(const Hsv& c) {
    const int sector = static_cast<int>(c.h / 60) % 6;
    const double f = c.h / 60 - std::floor(c.h / 60);
    const double p = c.v * (1 - c.s), q = c.v * (1 - c.s * f), t = c.v * (1 - c.s * (1 - f));
    double r, g, b;
    switch (sector) {
    case 0: r = c.v, g = t, b = p; break;
    case 1: r = q, g = c.v, b = p; break;
    case 2: r = p, g = c.v, b = t; break;
    case 3: r = p, g = q, b = c.v; break;
    case 4: r = t, g = p, b = c.v; break;
    default: r = c.v, g = p, b = q; break;
    }
    // The epsilon keeps 0.5 x 200 / 255 x 255 from truncating to 99.
    auto byte = [](double v) { return static_cast<uint32_t>(std::clamp(v, 0.0, 1.0) * 255 + 1e-9); };
    return byte(b) | byte(g) << 8 | byte(r) << 16;
}
