// The zoomer part: flat pictures placed by their object matrices, a shadow
// overlay played back and forth, clouds drawn aside and crossfaded in, then
// the sky box; blur, flare and fade on top.
#pragma once
#include <cstddef>
#include <cstdint>
#include "effects/clouds.h"
#include "render/polygon.h"

constexpr int zoomerPictureWidth = 512, zoomerPictureHeight = 300;
constexpr uint32_t zoomerSlotTexels = zoomerPictureWidth * zoomerPictureHeight;
constexpr uint32_t overlayMapBytes = zoomerPictureWidth * zoomerPictureHeight;
constexpr int overlayMapCount = 41;
constexpr int maxOverlaidPolygons = 2;
// Zero spare after the last picture and after the last overlay map: the
// fillers' 9-bit texel fields may reach this far past a picture's start.
constexpr uint32_t zoomerSpareTexels = 512 * 512 + 513 - zoomerSlotTexels;
constexpr uint32_t overlaySpareBytes = 512 * 512 - overlayMapBytes;

enum ZoomerEdge { EdgeLeft = 0, EdgeRight = 1, EdgeTop = 2, EdgeBottom = 3 };

struct ZoomerState {
    int32_t ready;                      // scene loaded and its pictures prepared
    Texel* mapBlock;                    // one 512 x 300 slot per texture map, then the spare
    uint32_t mapSlots;
    uint8_t* overlayMaps;               // 41 grey maps of 512 x 300, then the spare
    Texel* decodeBuffer;
    size_t sideBufferBytes;
    TextureMap* overlaidMap;            // "phaze00.jpg"
    const uint8_t* currentOverlayMap;
    RasterPolygon overlaidPolygons[maxOverlaidPolygons];
    int32_t overlaidCount;
    RasterPolygon facePolygon;
    RasterPolygon work[2];
    float zoomerEdges[4][3];            // a, b, d: inside when x * a + y * b - d >= 0
    int32_t depthTouched;               // the last frame reset the top half of the depth plane
};
extern ZoomerState zoomer;
// The zoomer part's scene.
extern SceneInfo zoomerScene;
extern uint32_t* zoomerSideBuffer;

void SetUpZoomer();
// Set-up steps after the scene file is loaded: pictures, materials, normals, clouds.
void PrepareZoomerScene(SceneInfo* scene);
void LoadZoomerImages(SceneInfo* scene);
void RenderZoomer(float frame);
// What a frame carries into later ones, without drawing it: the clouds'
// position; with sideBuffer also the animation and the frame's cloud faces,
// kept for SettleZoomer (the side picture keeps what the clouds leave
// uncovered from frame to frame). A frame blurred at 500 x 300 is drawn whole
// (blurred: true) for the last row and column, unless a later frame showing
// the clouds alone clears them anyway.
void StepZoomer(float frame, bool sideBuffer, bool blurred);
// After StepZoomer frames: the side picture as those frames leave it.
void SettleZoomer();
// True when the frame's picture owes nothing to the frames before it but the
// side picture (the crossfade shows the clouds alone).
bool ZoomerFrameReplacesPicture(float frame);
// True when the frame draws pictures (it is not one of the sky box's alone).
bool ZoomerFramePictured(float frame);
// After StepZoomer with the side buffer: true when the frame's pictures cover
// every pixel it shows (at 500 x 300 all but the last row and column), so that
// its picture owes the frames before it nothing, worked out with the fillers'
// own scan converter.
bool ZoomerFrameCovered();
// The clouds and the side picture as before the first frame.
void ResetZoomer();
// The zoomer's reset of the depth plane's upper half (frames below 300).
void ClearDepthTopHalf();
void SetZoomerEdges();
// The sky box into the frame with the projection set up for the camera.
void DrawZoomerSky(const Matrix34& view);
void ProjectZoomerObject(SceneObject* object);
void DrawZoomerLists(SceneInfo* scene);
void DrawZoomerObject(SceneInfo* scene, SceneObject* object);
void ClipToScreenEdge(const RasterPolygon* source, RasterPolygon* destination, float a, float b, float d);

// Index of the overlay map shown at a frame: forward, back, forward... over
// frames 0 to 348, map 19 elsewhere.
int ZoomerOverlayIndex(float frame);
// Grey value of a shadow-picture pixel.
uint8_t ShadowGrey(uint32_t pixel);
