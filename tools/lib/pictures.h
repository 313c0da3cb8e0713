// Every picture of the show, painted procedurally and encoded as JPEG: scene
// texture maps, the blob map, three sky boxes, clouds, the zoomer's pictures
// and shadow loop, lens flares, the TV film and the credits.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/lib/paint.h"

struct NamedFile {
    std::string name;           // member name inside the archive, "/" separated
    std::vector<uint8_t> bytes;
};

// Scene texture maps (256 x 256, tileable), by the names the scenes use.
namespace mapname {
constexpr const char* stone = "stone.jpg";
constexpr const char* moss = "moss.jpg";
constexpr const char* bark = "bark.jpg";
constexpr const char* water = "water.jpg";
constexpr const char* metal = "metal.jpg";
constexpr const char* wood = "wood.jpg";
constexpr const char* glass = "glass.jpg";
constexpr const char* chrome = "chrome.jpg";
constexpr const char* shaft = "shaft.jpg";
constexpr const char* leaves = "leaves.jpg";
constexpr const char* pebbles = "pebbles.jpg";
constexpr const char* grass = "grass.jpg";
constexpr const char* daylight = "daylight.jpg";
constexpr const char* petals = "petals.jpg";
}  // namespace mapname

// The TV screen rectangle inside face 1 of the first sky box.
constexpr int tvColumn = 71, tvRow = 164, tvWidth = 39, tvHeight = 31, tvPhaseCount = 166;

// Sky box faces: picture file names in face order 0..5 and the direction that
// each texel of a face shows (cube space, y up).
extern const char* const cubeFaceFiles[6];
void CubeTexelDirection(int face, float u, float v, float dir[3]);

// Which light and weather a valley panorama shows.
enum PanoramaKind { PanoramaMorning = 0, PanoramaEvening = 1, PanoramaBright = 2 };
Rgb Panorama(PanoramaKind kind, float dx, float dy, float dz);
// Unit vector towards the sun of a panorama (y up).
void SunDirectionOf(PanoramaKind kind, float out[3]);

// One line of text on a picture, centred on x with its baseline at y.
struct TextLine {
    TextStyle style;
    std::string text;
    float x, y;
};
// Credits text keeps this far from the picture's left and right edges.
constexpr int creditsMargin = 30;
// The lines of credits picture 0 (the title, "sw.jpg") to 5 ("c5.jpg"), each sized to fit.
std::vector<TextLine> CreditsLines(int picture);
// Credits pictures are also made for larger 16:9 frames, under
// "credits/WxH/": the same lines scaled with the height, centred.
struct CreditsPictureSize { int width, height; };
constexpr CreditsPictureSize creditsLargeSizes[2] = {{1920, 1080}, {3840, 2160}};
constexpr int creditsPaintWidth = 1280, creditsPaintHeight = 720;
std::vector<TextLine> CreditsLinesAt(int picture, int width, int height);
Canvas CreditsPicture(int picture, int width, int height);

// One picture to paint: its member name, its painter and whether it is stored grey.
struct PictureJob {
    std::string name;           // "maps/..."
    std::function<Canvas()> paint;
    bool grey = false;
};
// Every picture of the show, in a fixed order.
std::vector<PictureJob> PictureJobs();
NamedFile RunPictureJob(const PictureJob& job);
// Appends all pictures in the order of PictureJobs.
void MakePictures(std::vector<NamedFile>& files);
