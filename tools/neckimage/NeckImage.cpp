#include "tools/neckimage/NeckImage.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace corvella::neckimage
{
namespace
{
struct Rgb
{
    float r = 0.0f, g = 0.0f, b = 0.0f;

    Rgb operator* (float k) const noexcept { return {r * k, g * k, b * k}; }
    Rgb operator+ (Rgb o) const noexcept { return {r + o.r, g + o.g, b + o.b}; }
};

Rgb mix (Rgb a, Rgb b, float t) noexcept
{
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

float clamp01 (float v) noexcept
{
    return std::min (1.0f, std::max (0.0f, v));
}

float smoothstep (float edge0, float edge1, float x) noexcept
{
    const auto t = clamp01 ((x - edge0) / (edge1 - edge0));
    return t * t * (3.0f - 2.0f * t);
}

// Integer hash: the same lattice values on every machine, no library random generator involved.
uint32_t hash (int32_t x, int32_t y, uint32_t seed) noexcept
{
    auto h = static_cast<uint32_t> (x) * 0x8da6b343u ^ static_cast<uint32_t> (y) * 0xd8163841u ^ seed * 0xcb1ab31fu;
    h ^= h >> 15;
    h *= 0x2c1b3c6du;
    h ^= h >> 12;
    h *= 0x297a2d39u;
    h ^= h >> 15;
    return h;
}

float hash01 (int32_t x, int32_t y, uint32_t seed) noexcept
{
    return static_cast<float> (hash (x, y, seed) >> 8) * (1.0f / 16777216.0f);
}

float valueNoise (float x, float y, uint32_t seed) noexcept
{
    const auto fx = std::floor (x), fy = std::floor (y);
    const auto ix = static_cast<int32_t> (fx), iy = static_cast<int32_t> (fy);
    auto tx = x - fx, ty = y - fy;
    tx = tx * tx * (3.0f - 2.0f * tx);
    ty = ty * ty * (3.0f - 2.0f * ty);
    const auto a = hash01 (ix, iy, seed), b = hash01 (ix + 1, iy, seed);
    const auto c = hash01 (ix, iy + 1, seed), d = hash01 (ix + 1, iy + 1, seed);
    return (a + (b - a) * tx) + ((c + (d - c) * tx) - (a + (b - a) * tx)) * ty;
}

// Fractal noise in 0...1 with four octaves.
float fbm (float x, float y, uint32_t seed) noexcept
{
    float sum = 0.0f, amplitude = 0.5f, norm = 0.0f;
    for (uint32_t octave = 0; octave < 4; ++octave)
    {
        sum += valueNoise (x, y, seed + octave * 101u) * amplitude;
        norm += amplitude;
        x *= 2.03f;
        y *= 2.03f;
        amplitude *= 0.5f;
    }
    return sum / norm;
}

// The scene, in image pixels. The fretboard draws the image stretched over (112, -89, width - 92, 440) of its own
// units at its width of 1272, so one unit is 2172 / 1180 pixels across and 724 / 440 pixels down.
constexpr float pixelsPerUnitX = static_cast<float> (imageWidth) / 1180.0f;
constexpr float pixelsPerUnitY = static_cast<float> (imageHeight) / 440.0f;
constexpr float nutLeft = 52.0f, nutRight = 64.0f;
constexpr float holeX = 2228.0f, holeY = 356.0f, holeRadius = 236.0f;
constexpr float boardEndClearance = 6.0f; // wood left between the soundhole and the concave board end
constexpr float boardEndLimit = 2040.0f;

/** What sets the two necks apart. */
struct Neck
{
    float boardTop, boardBottom; // outer edges of the board (with its binding)
    float bindingWidth, purflingWidth;
    bool ivoryBinding; // steel: cream plastic binding; nylon: a thin wooden edge
    bool inlays;       // position dots: steel; a classical board has none
    int frets;         // fret wires drawn: 20 steel, 19 nylon (as the fretboard numbers them)
    float wireWidth;   // fret wire crown, pixels
    Rgb woodDark, woodMid, woodLight;
    Rgb topColour;      // steel: spruce; nylon: cedar
    bool mosaicRosette; // nylon: the mosaic band; steel: plain rings
};

// The steel board is narrower; the classical neck is wider and flatter, with more wood beyond the outer strings.
constexpr Neck steelNeck{213.0f,
                         497.0f,
                         7.0f,
                         2.0f,
                         true,
                         true,
                         20,
                         5.0f,
                         {34.0f, 20.0f, 16.0f},
                         {70.0f, 42.0f, 31.0f},
                         {112.0f, 70.0f, 48.0f},
                         {196.0f, 150.0f, 92.0f},
                         false};
constexpr Neck nylonNeck{192.0f,
                         520.0f,
                         4.0f,
                         1.5f,
                         false,
                         false,
                         19,
                         4.2f,
                         {28.0f, 15.0f, 12.0f},
                         {62.0f, 33.0f, 24.0f},
                         {98.0f, 56.0f, 38.0f},
                         {150.0f, 92.0f, 58.0f},
                         true};

/** x in image pixels of fret wire n: the fretboard's equal-tempered spacing, stretched so the last fret lands 111
    units before its right edge. */
float wireX (int n, int frets) noexcept
{
    const auto position = (1.0f - std::pow (2.0f, -static_cast<float> (n) / 12.0f)) /
                          (1.0f - std::pow (2.0f, -static_cast<float> (frets) / 12.0f));
    const auto units = 146.0f + (1272.0f - 257.0f) * position;
    return (units - 112.0f) * pixelsPerUnitX;
}

/** y in image pixels of a row of the fretboard (its own units). */
constexpr float rowY (float units) noexcept
{
    return (units + 89.0f) * pixelsPerUnitY;
}

float coverage (float distanceInside) noexcept
{
    return clamp01 (distanceInside + 0.5f);
}

float holeDistance (float x, float y) noexcept
{
    return std::sqrt ((x - holeX) * (x - holeX) + (y - holeY) * (y - holeY));
}

/** The upper bout's edge: the body starts to the right of it. */
float bodyEdge (float y) noexcept
{
    const auto dy = y - holeY;
    return 1690.0f + 0.0009f * dy * dy;
}

Rgb backdrop (const Neck& neck, float x, float y) noexcept
{
    // Dark studio cloth with a faint warm spill from the key light above the neck.
    const auto spill = std::exp (-((y - 170.0f) * (y - 170.0f)) / (2.0f * 140.0f * 140.0f));
    const auto cloth = fbm (x / 180.0f, y / 180.0f, 71u);
    Rgb base{21.0f, 20.0f, 20.0f};
    base = base + Rgb{18.0f, 13.0f, 9.0f} * (spill * 0.8f);
    base = base * (0.9f + 0.2f * cloth);

    // The neck's shadow falls below the board.
    if (y > neck.boardBottom)
        base = base * (0.55f + 0.45f * smoothstep (0.0f, 46.0f, y - neck.boardBottom));
    return base;
}

Rgb rosewood (const Neck& neck, float x, float y) noexcept
{
    const auto warp = (fbm (x / 420.0f, y / 38.0f, 11u) - 0.5f) * 28.0f;
    const auto gy = y + warp;

    const auto broad = fbm (x / 900.0f, gy / 22.0f, 23u);
    const auto streak = fbm (x / 260.0f, gy / 3.2f, 37u);
    const auto fine = valueNoise (x / 60.0f, gy / 1.1f, 41u);
    auto tone = clamp01 (0.32f + 0.62f * (broad - 0.5f) * 2.0f * 0.5f + 0.42f * (streak - 0.5f) + 0.1f * (fine - 0.5f));

    const auto dark = neck.woodDark, mid = neck.woodMid, light = neck.woodLight;
    auto colour = tone < 0.5f ? mix (dark, mid, tone * 2.0f) : mix (mid, light, (tone - 0.5f) * 2.0f);

    // Rosewood shifts between chocolate and a violet cast along its figure.
    const auto violet = fbm (x / 700.0f, gy / 14.0f, 53u);
    colour = mix (colour, Rgb{colour.r * 0.9f, colour.g * 0.84f, colour.b * 1.06f}, smoothstep (0.5f, 0.8f, violet));

    // Thin dark grain lines.
    const auto lineNoise = fbm (x / 520.0f, gy / 9.0f, 67u);
    const auto line = 1.0f - smoothstep (0.0f, 0.035f, std::abs (lineNoise - 0.5f));
    colour = colour * (1.0f - 0.45f * line);

    // Open pores: short dark slits along the grain.
    constexpr float cellW = 16.0f, cellH = 5.0f;
    const auto cx = static_cast<int32_t> (std::floor (x / cellW));
    const auto cy = static_cast<int32_t> (std::floor (gy / cellH));
    float pore = 0.0f;
    for (int32_t j = cy - 1; j <= cy + 1; ++j)
    {
        for (int32_t i = cx - 1; i <= cx + 1; ++i)
        {
            if (hash01 (i, j, 97u) > 0.38f)
                continue;
            const auto px = (static_cast<float> (i) + hash01 (i, j, 98u)) * cellW;
            const auto py = (static_cast<float> (j) + hash01 (i, j, 99u)) * cellH;
            const auto halfLength = 2.0f + 5.0f * hash01 (i, j, 100u);
            const auto halfHeight = 0.6f + 0.5f * hash01 (i, j, 101u);
            const auto dx = (x - px) / halfLength, dy = (gy - py) / halfHeight;
            const auto d = dx * dx + dy * dy;
            if (d < 1.0f)
                pore = std::max (pore, (1.0f - d) * (0.45f + 0.35f * hash01 (i, j, 102u)));
        }
    }
    colour = colour * (1.0f - pore);
    return colour;
}

Rgb binding (const Neck& neck, float x, float y, float depth) noexcept
{
    // Steel: aged ivory plastic with faint lengthwise mottling; nylon: a strip of pale maple. Both rounded over at
    // the outer edge.
    const auto mottle = fbm (x / 140.0f, y / 4.0f, 131u);
    Rgb colour = neck.ivoryBinding ? Rgb{234.0f, 218.0f, 184.0f} : Rgb{178.0f, 132.0f, 84.0f};
    colour = colour * (0.9f + 0.12f * mottle);
    return colour * (0.78f + 0.22f * smoothstep (0.0f, 3.5f, depth));
}

Rgb nut (float x, float y) noexcept
{
    const auto streak = fbm (x / 5.0f, y / 60.0f, 151u);
    Rgb colour{226.0f, 218.0f, 196.0f};
    colour = colour * (0.86f + 0.14f * streak);
    // Lit from the upper left: the right face falls into shade.
    const auto across = (x - nutLeft) / (nutRight - nutLeft);
    return colour * (1.02f - 0.3f * across * across);
}

Rgb headstock (float x, float y) noexcept
{
    const auto grain = fbm (x / 90.0f, y / 5.0f, 163u);
    Rgb colour{26.0f, 18.0f, 15.0f};
    return colour * (0.85f + 0.3f * grain);
}

Rgb soundboard (const Neck& neck, float x, float y) noexcept
{
    // Quartersawn spruce: tight straight lines along the neck axis, a warm lacquered tint.
    const auto warp = (fbm (x / 300.0f, y / 60.0f, 181u) - 0.5f) * 6.0f;
    const auto rings = valueNoise (x / 400.0f, (y + warp) / 2.6f, 191u);
    const auto lines = smoothstep (0.55f, 0.9f, rings);
    const auto figure = fbm (x / 120.0f, y / 40.0f, 197u);
    auto colour = neck.topColour * (0.92f + 0.1f * figure);
    return colour * (1.0f - 0.22f * lines);
}

Rgb rosetteAndHole (const Neck& neck, float x, float y, float distance, Rgb top) noexcept
{
    if (distance < holeRadius)
    {
        // Inside the body: bracing shadows fading into the dark.
        const auto depth = clamp01 ((holeRadius - distance) / 60.0f);
        const Rgb inside{16.0f, 12.0f, 10.0f};
        const auto edge = mix (Rgb{58.0f, 40.0f, 26.0f}, inside, smoothstep (0.0f, 1.0f, depth));
        return mix (top, edge, coverage (holeRadius - distance));
    }

    const auto r = distance - holeRadius;
    if (r > 48.0f)
        return top;

    // Rosette: black and cream rings around a mosaic band of small tiles, mirrored about the band.
    // NOLINTBEGIN(bugprone-branch-clone)
    Rgb ring = top;
    if (r < 3.0f)
        ring = Rgb{40.0f, 28.0f, 20.0f};
    else if (r < 6.0f)
        ring = Rgb{214.0f, 196.0f, 160.0f};
    else if (r < 9.0f)
        ring = Rgb{28.0f, 22.0f, 18.0f};
    else if (r < 33.0f && !neck.mosaicRosette)
        ring = r > 19.0f && r < 23.0f ? Rgb{214.0f, 196.0f, 160.0f} : top * 0.96f; // steel: plain rings
    else if (r < 33.0f)
    {
        const auto angle = std::atan2 (y - holeY, x - holeX);
        const auto tile = static_cast<int32_t> (std::floor (angle * 180.0f));
        const auto band = static_cast<int32_t> (std::floor ((r - 9.0f) / 6.0f));
        const auto h = hash01 (tile, band, 211u);
        ring = h < 0.33f ? Rgb{150.0f, 92.0f, 52.0f}
                         : (h < 0.66f ? Rgb{60.0f, 38.0f, 26.0f} : Rgb{205.0f, 180.0f, 134.0f});
    }
    else if (r < 36.0f)
        ring = Rgb{28.0f, 22.0f, 18.0f};
    else if (r < 39.0f)
        ring = Rgb{214.0f, 196.0f, 160.0f};
    else if (r < 42.0f)
        ring = Rgb{40.0f, 28.0f, 20.0f};
    // NOLINTEND(bugprone-branch-clone)
    return ring;
}

/** The lighting over the whole frame: the neck's rounded profile, the key light and the lens vignette. */
float lighting (const Neck& neck, float x, float y) noexcept
{
    float light = 1.0f;
    if (y >= neck.boardTop && y <= neck.boardBottom)
    {
        const auto u = (y - neck.boardTop) / (neck.boardBottom - neck.boardTop);
        light = 0.8f + 0.24f * 4.0f * u * (1.0f - u);
        light += 0.07f * std::exp (-((u - 0.33f) * (u - 0.33f)) / (2.0f * 0.16f * 0.16f));
    }

    const auto nx = (x - imageWidth * 0.47f) / (imageWidth * 0.62f);
    const auto ny = (y - holeY) / (imageHeight * 0.62f);
    const auto r = std::sqrt (nx * nx + ny * ny);
    return light * (1.0f - 0.4f * smoothstep (0.35f, 1.15f, r));
}

/** Fret wire over the board at x: nickel silver crowned wire lit from the upper left, a highlight along its crown
    and its shadow on the wood to the right. Returns the board colour unchanged away from every wire. */
Rgb fretWires (const Neck& neck, float x, float y, Rgb board) noexcept
{
    for (int n = 1; n <= neck.frets; ++n)
    {
        const auto centre = wireX (n, neck.frets);
        const auto d = x - centre;
        if (d < -neck.wireWidth || d > neck.wireWidth + 7.0f)
            continue;
        if (std::abs (d) < neck.wireWidth * 0.5f + 0.5f)
        {
            // Across the crown: dark at the edges, bright just left of the top, a sharp specular line.
            const auto u = d / (neck.wireWidth * 0.5f);
            const auto shade = 0.42f + 0.5f * std::sqrt (std::max (0.0f, 1.0f - u * u));
            const auto specular = std::exp (-((u + 0.3f) * (u + 0.3f)) / 0.02f);
            const auto along = 0.92f + 0.08f * valueNoise (y / 24.0f, static_cast<float> (n), 271u);
            const Rgb metal{168.0f, 170.0f, 166.0f};
            const auto wire = metal * (shade * along) + Rgb{255.0f, 250.0f, 236.0f} * (0.75f * specular);
            return mix (board, wire, coverage (neck.wireWidth * 0.5f - std::abs (d)));
        }
        if (d > 0.0f)
            return board * (0.62f + 0.38f * smoothstep (neck.wireWidth * 0.5f, neck.wireWidth * 0.5f + 7.0f, d));
    }
    return board;
}

/** Mother-of-pearl position dots at frets 3, 5, 7, 9, 12 (two), 15, 17 and 19, midway between their wires. */
Rgb inlays (const Neck& neck, float x, float y, Rgb board) noexcept
{
    if (!neck.inlays)
        return board;
    constexpr int dotFrets[]{3, 5, 7, 9, 12, 15, 17, 19};
    constexpr float radius = 9.0f;
    for (auto n : dotFrets)
    {
        if (n > neck.frets)
            continue;
        const auto cx = (wireX (n - 1, neck.frets) + wireX (n, neck.frets)) / 2.0f;
        if (std::abs (x - cx) > radius + 1.0f)
            continue;
        constexpr float twelfth[]{97.0f, 153.0f}, single[]{126.0f};
        const auto* rows = n == 12 ? twelfth : single;
        for (int k = 0; k < (n == 12 ? 2 : 1); ++k)
        {
            const auto cy = rowY (rows[k]);
            const auto r = std::sqrt ((x - cx) * (x - cx) + (y - cy) * (y - cy));
            if (r > radius + 1.0f)
                continue;
            // Pearl: a cool white with a shifting sheen and a soft darker rim.
            const auto sheen = fbm (x / 5.0f, y / 5.0f, 281u + static_cast<uint32_t> (n));
            Rgb pearl = mix (Rgb{214.0f, 210.0f, 198.0f}, Rgb{236.0f, 232.0f, 240.0f}, sheen);
            pearl = mix (pearl, Rgb{200.0f, 220.0f, 214.0f}, 0.35f * smoothstep (0.6f, 0.9f, sheen));
            pearl = pearl * (1.0f - 0.25f * smoothstep (radius * 0.6f, radius, r));
            return mix (board, pearl, coverage (radius - r));
        }
    }
    return board;
}

Rgb pixel (const Neck& neck, float x, float y) noexcept
{
    const auto distance = holeDistance (x, y);
    const auto insideBody = x > bodyEdge (y);

    Rgb colour = backdrop (neck, x, y);
    if (x < nutLeft)
        colour = mix (colour, headstock (x, y),
                      coverage (std::min (y - (neck.boardTop - 53.0f), (neck.boardBottom + 50.0f) - y)));

    if (insideBody)
    {
        auto top = soundboard (neck, x, y);
        // The body's edge: a dark line and a cream binding where the top meets the sides.
        const auto fromEdge = x - bodyEdge (y);
        if (fromEdge < 5.0f)
            top = mix (Rgb{30.0f, 22.0f, 16.0f}, top, smoothstep (3.0f, 5.0f, fromEdge));
        top = rosetteAndHole (neck, x, y, distance, top);
        colour = mix (colour, top, coverage (fromEdge));
    }

    const auto inBoardRows = std::min (y - neck.boardTop, neck.boardBottom - y);
    const auto beforeEnd = std::min (distance - holeRadius - boardEndClearance, boardEndLimit - x);
    const auto boardCover = coverage (inBoardRows) * coverage (beforeEnd) * coverage (x - nutRight);
    if (boardCover > 0.0f)
    {
        Rgb board;
        if (inBoardRows < neck.bindingWidth)
            board = binding (neck, x, y, inBoardRows);
        else if (inBoardRows < neck.bindingWidth + neck.purflingWidth)
            board = Rgb{24.0f, 17.0f, 14.0f};
        else
            board = fretWires (neck, x, y, inlays (neck, x, y, rosewood (neck, x, y)));

        // The board's end is a cut edge: a sliver of darker end grain.
        if (beforeEnd < 3.0f)
            board = board * 0.6f;
        colour = mix (colour, board, boardCover);
    }

    if (x >= nutLeft - 0.5f && x < nutRight + 0.5f && y > neck.boardTop - 4.0f && y < neck.boardBottom + 4.0f)
    {
        const auto cover = coverage (std::min (x - nutLeft, nutRight - x)) *
                           coverage (std::min (y - (neck.boardTop - 4.0f), (neck.boardBottom + 4.0f) - y));
        colour = mix (colour, nut (x, y), cover);
    }

    colour = colour * lighting (neck, x, y);

    // A little sensor grain so flat areas do not band.
    const auto grain = (hash01 (static_cast<int32_t> (x), static_cast<int32_t> (y), 251u) - 0.5f) * 2.4f;
    return colour + Rgb{grain, grain, grain};
}

uint8_t toByte (float v) noexcept
{
    return static_cast<uint8_t> (std::lround (std::min (255.0f, std::max (0.0f, v))));
}
} // namespace

juce::Image renderNeckImage (Guitar guitar)
{
    const auto& neck = guitar == Guitar::steel ? steelNeck : nylonNeck;
    juce::Image image (juce::Image::RGB, imageWidth, imageHeight, false, juce::SoftwareImageType());
    juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);
    for (int y = 0; y < imageHeight; ++y)
    {
        for (int x = 0; x < imageWidth; ++x)
        {
            const auto c = pixel (neck, static_cast<float> (x) + 0.5f, static_cast<float> (y) + 0.5f);
            data.setPixelColour (x, y, juce::Colour (toByte (c.r), toByte (c.g), toByte (c.b)));
        }
    }
    return image;
}

const char* neckImageFileName (Guitar guitar) noexcept
{
    return guitar == Guitar::steel ? "neck_studio.png" : "neck_nylon.png";
}

juce::MemoryBlock encodePng (const juce::Image& image)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream stream (block, false);
    juce::PNGImageFormat png;
    if (!png.writeImageToStream (image, stream))
        return {};
    stream.flush();
    return block;
}
} // namespace corvella::neckimage
