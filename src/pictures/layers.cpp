// Picture layers and the fade veil: screen-fraction quads sent through the
// clipper as two triangles each, with the blend and stage states of each kind
// of layer set before and put back to the device defaults after.
#include <cmath>
#include <numbers>

#include "output/clip.h"
#include "output/vertex_batch.h"
#include "pictures/fade_overlay.h"
#include "pictures/picture.h"

namespace sp {

namespace {

using gfx::RenderState;
using gfx::StageState;

// Draws textured layers and a full-screen colour veil over the scene. A layer's corners are placed
// in pixels, optionally turned, and then drawn; a one-off rectangle skips the stored corners. Each
// draw sets its render states, passes two triangles to the clipper, flushes the frame's shared
// batch and only then puts states back. That order matters because batched triangles are drawn
// with whatever states hold at the flush. Depth testing is off during these draws, so the common
// depth does not decide what is visible.
constexpr double kLayerDepth = 1000.0;

// trunc(255 - opacity x 255), kept inside int for any opacity.
int transparencyFor(double opacity) {
  // Opacity 0.25 gives 255 - 63.75 = 191.25, so 191; opacity 1 gives 0 and opacity 0 gives 255.
  // Values are not limited to 0..255: opacity 2 gives -255.
  const double t = 255.0 - opacity * 255.0;
  // Only NaN differs from itself. It must be caught before the cast, since converting NaN or an
  // out-of-range double to int is undefined; it ends up like opacity 1.
  if (!(t == t)) return 0;
  if (t >= 2147483647.0) return 2147483647;
  if (t <= -2147483647.0) return -2147483647;
  return static_cast<int>(t);
}

struct Quad {
  Picture::Corner corner[4];  // top-left, top-right, bottom-right, bottom-left
};

// Turns a centre and size in screen fractions into pixel corners. On a 640 x 480 screen, centre
// (0.5, 0.5) with size 0.5 x 0.25 gives left 160, right 480, top 180, bottom 300. Nothing is
// clamped, so corners may lie off screen and are left to the clipper.
Quad rectQuad(int screenWidth, int screenHeight, double x, double y, double width, double height) {
  const double w = screenWidth, h = screenHeight;
  const double left = w * (x - width / 2), right = w * (x + width / 2);
  const double top = h * (y - height / 2), bottom = h * (y + height / 2);
  return {{{left, top}, {right, top}, {right, bottom}, {left, bottom}}};
}

// Two textured triangles (TL, TR, BR) and (TL, BL, BR), then one flush.
void drawTexturedQuad(const FrameContext& frame, const Picture& p, const Quad& q, int transparency) {
  ClipContext ctx;
  ctx.reset();
  ctx.viewportWidth = frame.screenWidth;
  ctx.viewportHeight = frame.screenHeight;
  ctx.device = frame.device;
  ctx.batch = frame.triangles;
  ctx.baseColour = 0xFFFFFF;
  ctx.fogDistance = 0.0;
  ctx.transparency = transparency;
  ClipPosition position[3];
  ClipColour colour[3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
  ClipUv uv[3];
  for (int i = 0; i < 3; ++i) {
    // The context keeps pointers to these local arrays, so writing new values into them is enough
    // to set up the next triangle.
    ctx.corner[i] = &position[i];
    ctx.cornerColour[i] = &colour[i];
    ctx.cornerUv[i] = &uv[i];
  }
  const Picture::TextureRect& r = p.textureRect;
  position[0] = {q.corner[0].x, q.corner[0].y, kLayerDepth};
  position[1] = {q.corner[1].x, q.corner[1].y, kLayerDepth};
  position[2] = {q.corner[2].x, q.corner[2].y, kLayerDepth};
  uv[0] = {r.u0, r.v0};
  uv[1] = {r.u1, r.v0};
  uv[2] = {r.u1, r.v1};
  ctx.clipTexturedTriangle();
  // Top-left and bottom-right are shared by both triangles, so only the middle corner and its
  // texture coordinates change, from top-right to bottom-left.
  position[1] = {q.corner[3].x, q.corner[3].y, kLayerDepth};
  uv[1] = {r.u0, r.v1};
  ctx.clipTexturedTriangle();
  // Flush here, while the caller's blend states and texture are still set; the caller puts them
  // back as soon as this returns. Clearing the count leaves an empty batch for the next user.
  frame.triangles->flushTriangles(frame.device);
  frame.triangles->count = 0;
}

// Alpha-blended textured quad: drawLayer and drawPictureRect.
void drawBlendedQuad(const FrameContext& frame, const Picture& p, const Quad& q, double opacity) {
  gfx::Device* d = frame.device;
  d->SetRenderState(RenderState::ZEnable, gfx::kZbFalse);
  d->SetRenderState(RenderState::ZWriteEnable, 0);
  d->SetRenderState(RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  d->SetRenderState(RenderState::DestBlend, gfx::kBlendInvSrcAlpha);
  d->SetRenderState(RenderState::AlphaBlendEnable, 1);
  d->SetTextureStageState(0, StageState::AddressU, gfx::kAddressClamp);
  d->SetTextureStageState(0, StageState::AddressV, gfx::kAddressClamp);
  d->SetTextureStageState(0, StageState::AlphaArg1, gfx::kTaTexture);
  d->SetTextureStageState(0, StageState::AlphaArg2, gfx::kTaDiffuse);
  // At full opacity the texture's alpha is used alone; below it, texture alpha is multiplied by
  // the vertex alpha, which carries the opacity.
  d->SetTextureStageState(0, StageState::AlphaOp, opacity >= 1.0 ? gfx::kTopSelectArg1 : gfx::kTopModulate);
  d->SetTexture(0, p.texture);

  // Opacity 0.5 passes 127 (127.5 truncated). Full opacity passes -1 instead of 0, matching the
  // stage above that ignores vertex alpha.
  drawTexturedQuad(frame, p, q, opacity < 1.0 ? transparencyFor(opacity) : -1);

  // These are fixed defaults, not the values found on entry, so a caller's own settings are lost.
  // The blend factors stay as set, which has no effect while blending is off; a later draw that
  // enables it must choose its own, as the ones here do.
  d->SetRenderState(RenderState::ZEnable, gfx::kZbTrue);
  d->SetRenderState(RenderState::ZWriteEnable, 1);
  d->SetRenderState(RenderState::AlphaBlendEnable, 0);
  d->SetTextureStageState(0, StageState::AlphaArg1, gfx::kTaDiffuse);
  d->SetTextureStageState(0, StageState::AlphaOp, gfx::kTopSelectArg1);
  d->SetTextureStageState(0, StageState::AddressU, gfx::kAddressWrap);
  d->SetTextureStageState(0, StageState::AddressV, gfx::kAddressWrap);
  d->SetTexture(0, nullptr);
}

// Checked before any state is touched, so a frame lacking either pointer leaves the device
// unchanged.
bool canDraw(const FrameContext& frame) { return frame.device && frame.triangles; }

}  // namespace

void Picture::placeLayer(const FrameContext& frame, double x, double y, double width, double height) const {
  // Overwrites all four corners, discarding any earlier rotation. Call it before rotateLayer,
  // which turns whatever corners are stored, so repeated turns add up.
  const Quad q = rectQuad(frame.screenWidth, frame.screenHeight, x, y, width, height);
  for (int i = 0; i < 4; ++i) corners[i] = q.corner[i];
}

void Picture::rotateLayer(const FrameContext& frame, double pivotX, double pivotY, double angle) const {
  // The pivot is converted to pixels first, because turning in screen fractions would skew the
  // picture on a screen that is not square.
  const double px = frame.screenWidth * pivotX, py = frame.screenHeight * pivotY;
  const double a = angle * std::numbers::pi / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  for (Corner& corner : corners) {
    // With the pivot at (320, 240) and a turn of 90 degrees, corner (420, 240) has dx 100 and dy
    // 0, giving rx 0 and ry 100. It lands at (320, 140), straight above the pivot, hence
    // counter-clockwise.
    const double dx = corner.x - px, dy = py - corner.y;  // y turned upwards
    const double rx = dx * c - dy * s, ry = dx * s + dy * c;
    corner = {px + rx, py - ry};
  }
}

void Picture::drawLayer(const FrameContext& frame, double opacity) const {
  if (!canDraw(frame)) return;
  drawBlendedQuad(frame, *this, Quad{{corners[0], corners[1], corners[2], corners[3]}}, opacity);
}

// Sets no alpha stage states, so it depends on the defaults that drawBlendedQuad restores: alpha
// selected from the diffuse colour. Changing those defaults would change how additive layers look.
void Picture::drawAdditiveLayer(const FrameContext& frame, double opacity) const {
  if (!canDraw(frame)) return;
  gfx::Device* d = frame.device;
  d->SetRenderState(RenderState::ZEnable, gfx::kZbFalse);
  d->SetRenderState(RenderState::ZWriteEnable, 0);
  d->SetRenderState(RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  // The destination is kept whole and the alpha-scaled source is added, so a layer can only
  // brighten the screen.
  d->SetRenderState(RenderState::DestBlend, gfx::kBlendOne);
  d->SetRenderState(RenderState::AlphaBlendEnable, 1);
  d->SetTextureStageState(0, StageState::AddressU, gfx::kAddressClamp);
  d->SetTextureStageState(0, StageState::AddressV, gfx::kAddressClamp);
  d->SetTexture(0, texture);

  drawTexturedQuad(frame, *this, Quad{{corners[0], corners[1], corners[2], corners[3]}}, transparencyFor(opacity));

  d->SetRenderState(RenderState::ZEnable, gfx::kZbTrue);
  d->SetRenderState(RenderState::ZWriteEnable, 1);
  d->SetRenderState(RenderState::AlphaBlendEnable, 0);
  d->SetTextureStageState(0, StageState::AddressU, gfx::kAddressWrap);
  d->SetTextureStageState(0, StageState::AddressV, gfx::kAddressWrap);
  d->SetTexture(0, nullptr);
}

void Picture::drawPictureRect(const FrameContext& frame, double x, double y, double width, double height,
                              double opacity) const {
  if (!canDraw(frame)) return;
  // The quad is a temporary, so a layer placed earlier keeps its corners and can still be drawn
  // afterwards.
  drawBlendedQuad(frame, *this, rectQuad(frame.screenWidth, frame.screenHeight, x, y, width, height), opacity);
}

void FadeOverlay::drawFade(const FrameContext& frame, uint32_t colour, double opacity) const {
  gfx::Device* device = frame.device;
  VertexBatch* batch = frame.triangles;
  // Only an opacity of exactly zero is skipped; other values, negative ones included, go on to be
  // drawn.
  if (opacity == 0.0 || !device || !batch) return;
  device->SetRenderState(RenderState::ZEnable, gfx::kZbFalse);
  device->SetRenderState(RenderState::ZWriteEnable, 0);
  device->SetRenderState(RenderState::AlphaBlendEnable, 1);
  device->SetRenderState(RenderState::SrcBlend, gfx::kBlendSrcAlpha);
  device->SetRenderState(RenderState::DestBlend, gfx::kBlendInvSrcAlpha);

  ClipContext ctx;
  ctx.reset();
  ctx.viewportWidth = frame.screenWidth;
  ctx.viewportHeight = frame.screenHeight;
  ctx.device = device;
  ctx.batch = batch;
  ctx.baseColour = colour;
  ctx.fogDistance = 0.0;
  // Unlike drawBlendedQuad there is no -1 case: full opacity passes 0.
  ctx.transparency = transparencyFor(opacity);
  const double w = frame.screenWidth, h = frame.screenHeight;
  ClipPosition position[3] = {{0.0, 0.0, kLayerDepth}, {w, 0.0, kLayerDepth}, {w, h, kLayerDepth}};
  ClipColour white[3] = {{1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}, {1.0, 1.0, 1.0}};
  for (int i = 0; i < 3; ++i) {
    ctx.corner[i] = &position[i];
    ctx.cornerColour[i] = &white[i];
  }
  // No texture is bound or unbound here, so the veil uses what stage 0 holds; the layer draws
  // leave it empty.
  ctx.clipColouredTriangle();
  position[1] = {0.0, h, kLayerDepth};
  ctx.clipColouredTriangle();
  // As with layers, the flush must come before blending is switched off, or the veil would not be
  // blended.
  batch->flushTriangles(device);
  batch->count = 0;

  device->SetRenderState(RenderState::ZEnable, gfx::kZbTrue);
  device->SetRenderState(RenderState::ZWriteEnable, 1);
  device->SetRenderState(RenderState::AlphaBlendEnable, 0);
}

}  // namespace sp
