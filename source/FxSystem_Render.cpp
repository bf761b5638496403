// Effect processes (forces per simulation step) and renders (textured quads
// per frame). Every per-particle value is recomputed from the particle and
// the noise table, so nothing is stored between frames.
#include <algorithm>
#include <cmath>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_RenderResources.h"
#include "Vantro/Log.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Utils.h"
#include "Vantro/VertexBatch.h"

namespace
{
// The largest run one reservation draws: the quad index list ends there.
constexpr int32_t kMaxQuadsPerDraw = 32768;

// Holds the picture's size in w and h and the size of the texture that contains it in tw and th.
// The picture may fill just a part of the texture, so w / tw and h / th are the far texture
// coordinates of the picture.
struct CImageExtent
{
  float w = 0.0f, h = 0.0f, tw = 1.0f, th = 1.0f;
};

// Whether the image can be drawn, with its sizes.
bool Drawable(const CNamedImage& image, CImageExtent& out)
{
  // On false, out keeps its defaults and the draw methods return at once. Past this check both
  // sides are at least 1, so dividing by the larger side is defined.
  const CImageD3D* d3d = image.m_spImage.get();
  if (!d3d || !d3d->IsCreated() || d3d->m_iWidth <= 0 || d3d->m_iHeight <= 0)
    return false;
  out.w = static_cast<float>(d3d->m_iWidth);
  out.h = static_cast<float>(d3d->m_iHeight);
  // The texture is never taken as smaller than the picture, which keeps w / tw at 1 or below. A
  // picture 100 wide in a texture of 128 gives 0.78125; a texture width of 0 reads as 100 and
  // gives 1.
  out.tw = static_cast<float>(std::max(d3d->m_iTextureWidth, d3d->m_iWidth));
  out.th = static_cast<float>(std::max(d3d->m_iTextureHeight, d3d->m_iHeight));
  return true;
}

// The particle carried on by the sub-step, placed in the world.
CVector2 Place(const CFxDrawArgs& args, const CFxParticle& p)
{
  const float px = args.m_bFlip ? -p.m_fX : p.m_fX;
  const float x = px + args.m_fFraction * p.m_fVX;
  const float y = p.m_fY + args.m_fFraction * p.m_fVY;
  const FxTransform& t = args.m_Transform;
  // The turn uses the negated angle, the inverse of the turn in CFx_Process_Acceleration::GetStep.
  // The two must stay opposite for a world-fixed acceleration to keep its direction on screen.
  const float a = -t.m_fAngle;
  const float c = std::cos(a), s = std::sin(a);
  // Turn, then scale, then offset. The transform's position is subtracted: with angle 0, scale 2
  // and m_fX of -100, a particle at x 10 lands at 2 * 10 + 100 = 120.
  return CVector2{(c * x - s * y) * t.m_fScale - t.m_fX, (s * x + c * y) * t.m_fScale - t.m_fY};
}

// The particle's age in frames.
float AgeFrames(int64_t time, int64_t birth)
{
  // Times are fixed point, with whole frames in the upper 32 bits and the fraction in the lower
  // 32, which the constant scales by 2^-32. An age of 0x180000000 gives 1 + 0.5 = 1.5. Half a
  // frame before birth gives -1 + 0.5 = -0.5, so the sign survives for the checks against 0.
  const int64_t age = time - birth;
  return static_cast<float>(static_cast<int32_t>(static_cast<uint64_t>(age) >> 32)) +
         static_cast<float>(static_cast<uint32_t>(age)) * 2.3283064e-10f;
}

uint8_t RoundByte(float value)
{
  // The clamp comes before the narrowing, so values saturate where a plain cast would wrap: 300
  // becomes 255 and -3 becomes 0.
  const int32_t v = RoundHalfAway(value);
  return static_cast<uint8_t>(std::clamp(v, 0, 255));
}

// A flip-book or atlas frame's texture rectangle.
CRectF CellRect(int32_t index, int32_t columns, float p, float q)
{
  // With 4 columns, index 6 is column 2 of row 1. A negative index gives the cell left of the
  // first one, which a crossfade asks for when it starts before frame 0. columns must be at least
  // 1; the callers raise it to that.
  const int32_t column = index >= 0 ? index % columns : -1;
  const int32_t row = index >= 0 ? index / columns : 0;
  return CRectF{static_cast<float>(column) * p, static_cast<float>(row) * q, static_cast<float>(column + 1) * p,
                static_cast<float>(row + 1) * q};
}

// Draws count quads of the format, at most kMaxQuadsPerDraw per reservation.
template <class Vertex, class Write>
void DrawQuads(const CFxDrawArgs& args, int32_t count, VertexFormat format, const CDrawParams& params, Write write)
{
  // 70000 quads go out as 32768, 32768 and 4464. A count of 0 or less draws nothing.
  for (int32_t done = 0; done < count;)
  {
    const int32_t n = std::min(count - done, kMaxQuadsPerDraw);
    void* memory = AllocVertices(n * 4 * static_cast<int32_t>(sizeof(Vertex)), format);
    // Without memory the remaining quads are dropped, and their particles take no draws from the
    // render counter.
    if (!memory)
      return;
    // The batch covers exactly n * 4 vertices, so write must add four per call, even for a dead
    // particle, and must leave the cursor behind them.
    CVertexBatch batch(*args.m_plImages, memory, n * 4);
    for (int32_t i = 0; i < n; ++i)
      write(batch, done + i);
    // Formats other than VTTC are flushed as VTC, so the Vertex type and the format argument have
    // to agree.
    if (format == VertexFormat_VTTC)
      FlushQuads_VTTC(batch, params);
    else
      FlushQuads_VTC(batch, params);
    done += n;
  }
}
} // namespace

// ---------------------------------------------------------------------------
// Processes

CFx_Process_Acceleration::CStep CFx_Process_Acceleration::GetStep(const FxTransform& transform, float dt) const
{
  // Both damping values are stored as one minus the setting, so 0.1 becomes 0.9. They are taken
  // per call, while the acceleration is multiplied by dt.
  CStep step;
  step.m_fDamping = 1.0f - m_fDamping;
  step.m_fAngularDamping = 1.0f - m_fAngularDamping;
  step.m_fX = dt * m_fAccelerationX;
  step.m_fY = dt * m_fAccelerationY;
  // With a quarter turn, dt 1 and acceleration (0, 10), the step becomes (-10, 0). Place later
  // turns that by the negated angle, back to (0, 10). At angle 0 the turn would change nothing, so
  // it is skipped.
  if (!m_bRelativeDirection && transform.m_fAngle != 0.0f)
  {
    // Fixed in the world: turned into effect space by the stored angle.
    const float c = std::cos(transform.m_fAngle), s = std::sin(transform.m_fAngle);
    step.m_fX = c * dt * m_fAccelerationX - s * dt * m_fAccelerationY;
    step.m_fY = s * dt * m_fAccelerationX + c * dt * m_fAccelerationY;
  }
  return step;
}

void CFx_Process_Acceleration::Apply(CFxParticle* run, int32_t count, const CFx_EmitBase&, CFxEmitterState&,
                                     const FxTransform& transform, float dt) const
{
  // The step depends on the transform and dt but not on the particle, so one serves the whole run
  // and the sine and cosine are taken once.
  const CStep step = GetStep(transform, dt);
  for (CFxParticle* p = run; p != run + count; ++p)
    Accelerate(*p, step);
}

// Adds a random kick to each velocity. dt is not applied, so the strength counts per call and not
// per unit of time.
void CFx_Process_Randomness::Apply(CFxParticle* run, int32_t count, const CFx_EmitBase&, CFxEmitterState& state,
                                   const FxTransform&, float) const
{
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    // Two draws per particle, the first for Y and the second for X. The draws advance a shared
    // counter, so changing their order or number changes the kicks of every later particle too.
    const float a = FxDraw(state.m_iCounterProcess, 31);
    const float b = FxDraw(state.m_iCounterProcess, 31);
    // 2 * b - 1 centres the draw on zero: with strength 2, a draw of 0.75 adds 1.0, 0.5 adds
    // nothing and 0.25 takes 1.0 away.
    p->m_fVX += m_fStrength * (2.0f * b - 1.0f);
    p->m_fVY += m_fStrength * (2.0f * a - 1.0f);
  }
}

void CFx_Process_Vortex::Apply(CFxParticle* run, int32_t count, const CFx_EmitBase&, CFxEmitterState&,
                               const FxTransform&, float dt) const
{
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    // m_Pos is compared with the particle's stored position, so the centre is in effect space and
    // moves and turns with the effect.
    const float dx = p->m_fX - m_Pos.x, dy = p->m_fY - m_Pos.y;
    const float length = std::sqrt(dx * dx + dy * dy);
    // A particle exactly on the centre has no direction, and dividing by its length would spread
    // NaN into the velocity. The negated test skips a NaN length as well.
    if (!(length > 0.0f))
      continue;
    const float ux = dx / length, uy = dy / length;
    // The direction has length 1, so the pull does not depend on distance. For a particle straight
    // along +x from the centre, with dt 1, spin 3 and attract 2, the velocity changes by (-2, -3):
    // 2 towards the centre and 3 across.
    p->m_fVX += dt * (m_fSpinStrength * uy - m_fAttractStrength * ux);
    p->m_fVY += dt * (-m_fSpinStrength * ux - m_fAttractStrength * uy);
  }
}

// ---------------------------------------------------------------------------
// Sprites

DrawMode CFx_Render_Sprite_Basic::GetDrawMode() const
{
  // Modes outside 0 to 5 fall back to alpha, so a bad setting never becomes a custom shader mode.
  return m_iDrawMode >= 0 && m_iDrawMode < 6 ? static_cast<DrawMode>(m_iDrawMode) : DrawMode_Alpha;
}

// Works out one particle's look from its state and the render counter. It takes the life draw
// first, if there is a duration, and then the size draw. WriteQuads repeats these steps inline, so
// a change here has to be made there too.
void CFx_Render_Sprite_Basic::ComputeSprite(const CFxDrawArgs& args, const CFxParticle& p, CSpriteValues& out) const
{
  CFxEmitterState& state = *args.m_pState;
  const CFx_EmitBase& emitter = *args.m_pEmitter;
  out.m_Centre = Place(args, p);
  float size;
  // Without a duration the particle does not age: it keeps the first colour and size, and takes
  // one draw instead of two.
  if (emitter.m_iParticleDuration == 0)
  {
    out.m_uColour = m_auColors[0];
    size = m_afSizes[0];
    out.m_fLife = 0.0f;
    out.m_bAlive = true;
  }
  else
  {
    // The draw spreads the life around the duration: with 60 frames and a range of 0.5, a draw of
    // 0.75 gives 1.25 * 60 = 75 frames, and 0.25 gives 45.
    const float g = FxDraw(state.m_iCounterRender, 7);
    const float life = (1.0f + emitter.m_fParticleDurationRng * (2.0f * g - 1.0f)) *
                       static_cast<float>(emitter.m_iParticleDuration);
    const float t = AgeFrames(args.m_iTime, p.m_iBirth) / life;
    out.m_fLife = t;
    // Birth is included and the end is not: t of exactly 1 is already dead, and a particle born
    // later than the current time has a negative t. m_fLife keeps the unclamped value, so callers
    // must limit it themselves.
    out.m_bAlive = t >= 0.0f && t < 1.0f;
    if (out.m_bAlive)
    {
      out.m_uColour = EvaluateColorCurve(m_iColorCurve, m_auColors, t);
      size = EvaluateCurve(m_iSizeCurve, m_afSizes, t);
    }
    else
    {
      // A dead particle is still written, as a transparent quad of size zero, which keeps four
      // vertices per particle.
      out.m_uColour = 0;
      size = 0.0f;
    }
  }
  // This draw is taken for dead particles too. Skipping it would shift the counter and change the
  // random values of every particle after this one.
  const float g = FxDraw(state.m_iCounterRender, 7);
  // Stored as half the side, since quads are built outwards from the centre. Size 64 with range
  // 0.5 and a draw of 0.75 gives 64 * 1.25 * 0.5 = 40.
  out.m_fHalf = size * (1.0f + m_fSizeRng * (2.0f * g - 1.0f)) * 0.5f;
  out.m_fRotation = p.m_fRotation + args.m_fFraction * p.m_fAngularVelocity - args.m_Transform.m_fAngle;
}

// Flattened: the curves are inlined, with their type the same for the run.
[[gnu::flatten]] void CFx_Render_Sprite_Basic::WriteQuads(const CFxDrawArgs& args, const CFxParticle* run,
                                                          int32_t count, const CImageD3D& image, CVertex_VTC* out) const
{
  // ComputeSprite's steps and the batch's turned quad, with what is the
  // same for the whole run (the transform's turn, the emitter's life) taken
  // once: the same values in the same order of operations, so the quads
  // are the same bits.
  const float w = static_cast<float>(image.m_iWidth), h = static_cast<float>(image.m_iHeight);
  const float tw = static_cast<float>(std::max(image.m_iTextureWidth, image.m_iWidth));
  const float th = static_cast<float>(std::max(image.m_iTextureHeight, image.m_iHeight));
  // Everything read per particle is copied out first: the vertex stores
  // could alias floats and colours of the transform, the render and the
  // counter, and would make each be read again for every particle.
  const FxTransform transform = args.m_Transform;
  // Dividing by the longer side makes the size apply to that side and keeps the proportions: a 200
  // by 100 image with a half size of 40 at scale 1 gets 40 by 20.
  const float scale = transform.m_fScale / std::max(w, h);
  const CVector2 extent{w / tw, h / th};
  const float c = std::cos(-transform.m_fAngle), s = std::sin(-transform.m_fAngle);
  const float fraction = args.m_fFraction;
  const bool flip = args.m_bFlip;
  const int64_t time = args.m_iTime;
  const CFx_EmitBase& emitter = *args.m_pEmitter;
  const bool timeless = emitter.m_iParticleDuration == 0;
  const float duration = static_cast<float>(emitter.m_iParticleDuration);
  const float durationRng = emitter.m_fParticleDurationRng;
  const float sizeRng = m_fSizeRng;
  const int32_t colorCurve = m_iColorCurve, sizeCurve = m_iSizeCurve;
  const Color32 colours[3] = {m_auColors[0], m_auColors[1], m_auColors[2]};
  const float sizes[3] = {m_afSizes[0], m_afSizes[1], m_afSizes[2]};
  // The counter is kept in a local, unsigned so that it can wrap without signed overflow, and is
  // stored back after the loop.
  uint32_t counter = static_cast<uint32_t>(args.m_pState->m_iCounterRender);
  // A render's draw: step 7 on the counter, as FxDraw takes it.
  auto draw = [&counter]() {
    counter += 7;
    // The mask stands in for a modulo, which requires the table size to be a power of two.
    return g_afNoiseTable[counter & (kNoiseTableSize - 1)];
  };
  for (const CFxParticle* p = run; p != run + count; ++p, out += 4)
  {
    const float px = flip ? -p->m_fX : p->m_fX;
    const float x = px + fraction * p->m_fVX;
    const float y = p->m_fY + fraction * p->m_fVY;
    const CVector2 centre{(c * x - s * y) * transform.m_fScale - transform.m_fX,
                          (s * x + c * y) * transform.m_fScale - transform.m_fY};
    Color32 colour;
    float size;
    if (timeless)
    {
      colour = colours[0];
      size = sizes[0];
    }
    else
    {
      // The life draw has to come before the size draw, as in ComputeSprite, or both would read
      // each other's noise.
      const float g = draw();
      const float life = (1.0f + durationRng * (2.0f * g - 1.0f)) * duration;
      const float t = AgeFrames(time, p->m_iBirth) / life;
      if (t >= 0.0f && t < 1.0f)
      {
        colour = EvaluateColorCurve(colorCurve, colours, t);
        size = EvaluateCurve(sizeCurve, sizes, t);
      }
      else
      {
        colour = 0;
        size = 0.0f;
      }
    }
    const float g = draw();
    const float half = size * (1.0f + sizeRng * (2.0f * g - 1.0f)) * 0.5f;
    const float rotation = p->m_fRotation + fraction * p->m_fAngularVelocity - transform.m_fAngle;
    const float hx = half * w * scale, hy = half * h * scale;
    // An unturned quad needs no sine or cosine. The corners keep the order used below: bit 0 of
    // the index selects the larger x and u, bit 1 the larger y and v.
    if (rotation == 0.0f)
    {
      out[0] = {centre.x - hx, centre.y - hy, 0.0f, colour, 0.0f, 0.0f};
      out[1] = {centre.x + hx, centre.y - hy, 0.0f, colour, extent.x, 0.0f};
      out[2] = {centre.x - hx, centre.y + hy, 0.0f, colour, 0.0f, extent.y};
      out[3] = {centre.x + hx, centre.y + hy, 0.0f, colour, extent.x, extent.y};
      continue;
    }
    const float rc = std::cos(rotation), rs = std::sin(rotation);
    const float lx[4] = {-hx, hx, -hx, hx}, ly[4] = {-hy, -hy, hy, hy};
    for (int k = 0; k < 4; ++k)
      out[k] = {centre.x + (lx[k] * rc - ly[k] * rs), centre.y + (lx[k] * rs + ly[k] * rc), 0.0f, colour,
                (k & 1) ? extent.x : 0.0f, (k & 2) ? extent.y : 0.0f};
  }
  // Without this the next reservation, and whatever draws from the counter afterwards, would
  // repeat the noise used here.
  args.m_pState->m_iCounterRender = static_cast<int32_t>(counter);
}

void CFx_Render_Sprite_Basic::Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const
{
  CImageExtent image;
  if (count <= 0 || !Drawable(m_Image, image))
    return;
  // The missing duration is reported, but drawing goes on with the first colour and size.
  if (args.m_pEmitter->m_iParticleDuration == 0)
    ReportAssert("FxSystem", NoDurationLine());
  const CDrawParams params(GetDrawMode(), 0xFFFFFFFFu, m_Image.m_spImage.get());
  for (int32_t done = 0; done < count;)
  {
    const int32_t n = std::min(count - done, kMaxQuadsPerDraw);
    void* memory = AllocVertices(n * 4 * static_cast<int32_t>(sizeof(CVertex_VTC)), VertexFormat_VTC);
    if (!memory)
      return;
    // WriteQuads fills the reservation directly, so the batch is made afterwards, just to flush
    // it. Each pass begins at run + done and picks up the counter where the last one left it.
    WriteQuads(args, run + done, n, *m_Image.m_spImage, static_cast<CVertex_VTC*>(memory));
    CVertexBatch batch(*args.m_plImages, memory, n * 4);
    FlushQuads_VTC(batch, params);
    done += n;
  }
}

// Draws sprites that point along their velocity and lengthen with speed. ComputeSprite supplies
// centre, size and colour; its rotation is not used here.
void CFx_Render_Sprite_SpeedStretch::Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const
{
  CImageExtent image;
  if (count <= 0 || !Drawable(m_Image, image))
    return;
  if (args.m_pEmitter->m_iParticleDuration == 0)
    ReportAssert("FxSystem", NoDurationLine());
  const float scale = args.m_Transform.m_fScale / std::max(image.w, image.h);
  const float u = image.w / image.tw, v = image.h / image.th;
  const float angle = -args.m_Transform.m_fAngle;
  DrawQuads<CVertex_VTC>(args, count, VertexFormat_VTC,
                         CDrawParams(GetDrawMode(), 0xFFFFFFFFu, m_Image.m_spImage.get()),
                         [&](CVertexBatch& batch, int32_t i) {
                           const CFxParticle& p = run[i];
                           CSpriteValues values;
                           ComputeSprite(args, p, values);
                           float hx = values.m_fHalf * image.w * scale, hy = values.m_fHalf * image.h * scale;
                           // With speed 5, stretch speed 10 and amount 100, k is 5 * 100 * 0.01 /
                           // 10 + 1 = 1.5. Speeds above the stretch speed count as equal to it, so
                           // k stops at 2 for that amount.
                           const float speed = std::sqrt(p.m_fVX * p.m_fVX + p.m_fVY * p.m_fVY);
                           // A stretch speed of 0 would divide by zero: no stretch.
                           const float k = m_fStretchSpeed > 0.0f
                                             ? std::min(speed, m_fStretchSpeed) * m_fStretchAmount * 0.01f /
                                                   m_fStretchSpeed + 1.0f
                                             : 1.0f;
                           // One side is divided by k and the other multiplied by it, so the
                           // sprite's area stays the same while it stretches.
                           hx /= k;
                           hy *= k;
                           // The velocity is in effect space, so the transform's turn is added to
                           // get the direction on screen.
                           const float rho = AngleOfVector(p.m_fVX, p.m_fVY) + angle;
                           const float c = std::cos(rho), s = std::sin(rho);
                           const float lx[4] = {-hx, hx, -hx, hx}, ly[4] = {-hy, -hy, hy, hy};
                           const float tu[4] = {0.0f, u, 0.0f, u}, tv[4] = {0.0f, 0.0f, v, v};
                           CVertex_VTC* out = reinterpret_cast<CVertex_VTC*>(batch.m_pCursor);
                           for (int k4 = 0; k4 < 4; ++k4)
                             out[k4] = {values.m_Centre.x + lx[k4] * c - ly[k4] * s,
                                        values.m_Centre.y + lx[k4] * s + ly[k4] * c,
                                        0.0f,
                                        values.m_uColour,
                                        tu[k4],
                                        tv[k4]};
                           // The vertices were written through the cursor by hand, so it has to be
                           // moved here; otherwise the next quad would overwrite this one.
                           batch.m_pCursor += 4 * sizeof(CVertex_VTC);
                         });
}

void CFx_Render_Sprite_Randomized_Atlas::Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const
{
  CImageExtent image;
  if (count <= 0 || !Drawable(m_Image, image))
    return;
  if (args.m_pEmitter->m_iParticleDuration == 0)
    ReportAssert("FxSystem", NoDurationLine());
  // Sizes below 1 read as 1: no cell is narrower than the image.
  const int32_t ax = std::max(m_iAtlasSizeX, 1), ay = std::max(m_iAtlasSizeY, 1);
  // Whole pixels per cell, with the remainder dropped: 256 pixels over 3 columns give 85. These
  // set the quad's proportions, while the texture rectangle uses the exact p and q. With more
  // columns than pixels the result is 0, hence the floor of 1 on the divisor below.
  const int32_t cw = static_cast<int32_t>(image.w) / ax, ch = static_cast<int32_t>(image.h) / ay;
  const float largest = static_cast<float>(std::max(std::max(cw, ch), 1));
  const float scale = args.m_Transform.m_fScale / largest;
  // One cell's size in texture coordinates: an image 100 wide in a texture of 128 with 4 columns
  // gives 100 / (128 * 4) = 0.1953125.
  const float p = image.w / (image.tw * static_cast<float>(ax)), q = image.h / (image.th * static_cast<float>(ay));
  // Taken in double, since the product of two 32-bit sizes may not fit 32 bits.
  const double cells = static_cast<double>(ax) * static_cast<double>(ay);
  DrawQuads<CVertex_VTC>(args, count, VertexFormat_VTC,
                         CDrawParams(GetDrawMode(), 0xFFFFFFFFu, m_Image.m_spImage.get()),
                         [&](CVertexBatch& batch, int32_t i) {
                           CSpriteValues v;
                           ComputeSprite(args, run[i], v);
                           // Drawn after ComputeSprite's own draws, and for dead particles as
                           // well, so the cell a particle gets depends just on the counter at its
                           // turn.
                           const float g = FxDraw(args.m_pState->m_iCounterRender, 7);
                           // A 4 by 2 atlas has 8 cells, so a draw of 0.6 gives 4.8, cell 4:
                           // column 0 of row 1. The clamp keeps a draw of 1 in the last cell.
                           const int64_t index = std::clamp(static_cast<int64_t>(cells * static_cast<double>(g)),
                                                            int64_t(0), static_cast<int64_t>(cells) - 1);
                           const CVector2 half{v.m_fHalf * static_cast<float>(cw) * scale,
                                               v.m_fHalf * static_cast<float>(ch) * scale};
                           const int32_t column = static_cast<int32_t>(index % ax), row = static_cast<int32_t>(index / ax);
                           const CRectF rect{static_cast<float>(column) * p, static_cast<float>(row) * q,
                                             static_cast<float>(column + 1) * p, static_cast<float>(row + 1) * q};
                           batch.AddRotatedRectQuad_VTC(v.m_Centre, half, v.m_uColour, rect, v.m_fRotation);
                         });
}

void CFx_Render_Sprite_Animated::Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const
{
  CImageExtent image;
  if (count <= 0 || !Drawable(m_Image, image))
    return;
  const bool noDuration = args.m_pEmitter->m_iParticleDuration == 0;
  if (noDuration)
    ReportAssert("FxSystem", NoDurationLine());
  // Sizes below 1 read as 1.
  const int32_t fx = std::max(m_iFramesX, 1), fy = std::max(m_iFramesY, 1);
  const int64_t frames64 = static_cast<int64_t>(fx) * static_cast<int64_t>(fy);
  // The cap of 2^24 keeps n and n + 1 within 32 bits, and n converts to float exactly.
  const int32_t n = static_cast<int32_t>(std::min<int64_t>(frames64, 1 << 24));
  const int32_t cw = static_cast<int32_t>(image.w) / fx, ch = static_cast<int32_t>(image.h) / fy;
  const float scale = args.m_Transform.m_fScale / static_cast<float>(std::max(std::max(cw, ch), 1));
  const float p = image.w / (image.tw * static_cast<float>(fx)), q = image.h / (image.th * static_cast<float>(fy));
  // segments is how many fades the life is divided into, and offset shifts which frame the first
  // one ends on. In segment e the fade runs from frame offset + e - 1 to frame offset + e.
  int32_t segments = 0, offset = 0;
  // With 4 frames, the normal mode has 3 segments, 0-1, 1-2 and 2-3. Fading in adds a segment
  // before frame 0, fading out adds one after frame 3, and doing both gives 5. Other values leave
  // 0 segments, which selects the flip-book.
  switch (m_iCrossfade)
  {
  case kCrossfadeNormal: segments = n - 1; offset = 1; break;
  case kCrossfadeAddFadeIn: segments = n; offset = 0; break;
  case kCrossfadeAddFadeOut: segments = n; offset = 1; break;
  case kCrossfadeAddFadeInAndOut: segments = n + 1; offset = 0; break;
  default: break;
  }
  // A value below the first custom mode also leads to the flip-book, which uses the render's own
  // draw mode in place of the shader.
  const int32_t shader = GetRenderResources().DrawModeOf(kShaderCrossfade);
  // A single frame has nothing to fade between: drawn as a flip-book.
  if (segments >= 1 && shader >= DrawMode_FirstCustom)
  {
    // Both frames of a fade lie in the same sheet, so one texture is passed for both slots.
    CImageD3D* texture = m_Image.m_spImage.get();
    DrawQuads<CVertex_VTTC>(
      args, count, VertexFormat_VTTC, CDrawParams(static_cast<DrawMode>(shader), 0xFFFFFFFFu, texture, texture),
      [&](CVertexBatch& batch, int32_t i) {
        CSpriteValues v;
        ComputeSprite(args, run[i], v);
        // ComputeSprite does not limit m_fLife, and a dead particle's value would give a segment
        // outside the range.
        const float t = noDuration ? 0.0f : std::clamp(v.m_fLife, 0.0f, 1.0f);
        // With 5 frames in normal mode there are 4 segments: t of 0.3 gives f of 1.2, so segment
        // 1, a blend of 0.2 * 255 = 51, and a fade from frame 1 to frame 2.
        const float f = static_cast<float>(segments) * t;
        int32_t e = static_cast<int32_t>(f);
        // A dead particle clamped to t of 1 lands here as a matter of course; a living one can
        // only through rounding, which is reported. Staying on the last segment makes f - e equal
        // 1, a full blend.
        if (e >= segments)
        {
          if (v.m_bAlive)
            ReportAssert("FxSystem", 1510);
          e = segments - 1;
        }
        const uint8_t blend = RoundByte((f - static_cast<float>(e)) * 255.0f);
        // The alpha byte carries the blend weight to the shader, so the alpha from the colour
        // curve is not used on this path.
        const Color32 colour = (v.m_uColour & 0x00FFFFFFu) | (static_cast<uint32_t>(blend) << 24);
        const int32_t k = offset + e;
        CRectF a = CellRect(k - 1, fx, p, q), b = CellRect(k, fx, p, q);
        const bool fadeIn = m_iCrossfade == kCrossfadeAddFadeIn || m_iCrossfade == kCrossfadeAddFadeInAndOut;
        const bool fadeOut = m_iCrossfade == kCrossfadeAddFadeOut || m_iCrossfade == kCrossfadeAddFadeInAndOut;
        // The first fade-in segment has no earlier frame. Its rectangle shrinks to a point, so the
        // whole quad samples one spot instead of a picture; the end of a fade-out does the same
        // with b.
        if (e == 0 && fadeIn)
          a = CRectF{a.left, a.top, a.left, a.top};
        if (e == segments - 1 && fadeOut)
          b = CRectF{b.left, b.top, b.left, b.top};
        const CVector2 half{v.m_fHalf * static_cast<float>(cw) * scale, v.m_fHalf * static_cast<float>(ch) * scale};
        // The blend has overwritten the alpha, so a dead particle's colour is set to 0 here again.
        batch.AddRotatedQuad_VTTC(v.m_Centre, half, v.m_bAlive ? colour : 0u, a, b, v.m_fRotation);
      });
    return;
  }
  DrawQuads<CVertex_VTC>(args, count, VertexFormat_VTC,
                         CDrawParams(GetDrawMode(), 0xFFFFFFFFu, m_Image.m_spImage.get()),
                         [&](CVertexBatch& batch, int32_t i) {
                           CSpriteValues v;
                           ComputeSprite(args, run[i], v);
                           // With 8 frames, a life of 0.3 gives 2.4 and so frame 2. The clamp
                           // covers dead particles, whose life lies outside 0 to 1.
                           int32_t frame = noDuration ? 0 : static_cast<int32_t>(static_cast<float>(n) * v.m_fLife);
                           frame = std::clamp(frame, 0, n - 1);
                           const CVector2 half{v.m_fHalf * static_cast<float>(cw) * scale,
                                               v.m_fHalf * static_cast<float>(ch) * scale};
                           batch.AddRotatedRectQuad_VTC(v.m_Centre, half, v.m_uColour, CellRect(frame, fx, p, q),
                                                        v.m_fRotation);
                         });
}

// Draws flickering dust in a random mix of two colours, with its own steps in place of
// ComputeSprite. Each particle takes four draws, dead or alive, in this order: life, colour mix,
// flicker frequency, size.
void CFx_Render_Sprite_Glowdust::Draw(const CFxDrawArgs& args, const CFxParticle* run, int32_t count) const
{
  CImageExtent image;
  if (count <= 0 || !Drawable(m_Image, image))
    return;
  const CFx_EmitBase& emitter = *args.m_pEmitter;
  CFxEmitterState& state = *args.m_pState;
  // No duration reads as 1 frame, which keeps the division for t from having a zero duration.
  const float duration = emitter.m_iParticleDuration == 0 ? 1.0f : static_cast<float>(emitter.m_iParticleDuration);
  const float scale = args.m_Transform.m_fScale / std::max(image.w, image.h);
  const CVector2 extent{image.w / image.tw, image.h / image.th};
  const DrawMode mode = m_iDrawMode >= 0 && m_iDrawMode < 6 ? static_cast<DrawMode>(m_iDrawMode) : DrawMode_Alpha;
  DrawQuads<CVertex_VTC>(
    args, count, VertexFormat_VTC, CDrawParams(mode, 0xFFFFFFFFu, m_Image.m_spImage.get()),
    [&](CVertexBatch& batch, int32_t i) {
      const CFxParticle& p = run[i];
      const float g = FxDraw(state.m_iCounterRender, 7);
      const float t = AgeFrames(args.m_iTime, p.m_iBirth) /
                      ((1.0f + emitter.m_fParticleDurationRng * (2.0f * g - 1.0f)) * duration);
      const float c = FxDraw(state.m_iCounterRender, 7);
      Color32 base = 0;
      LerpColor(m_uColorFront, base, m_uColorBack, c);
      const float k = FxDraw(state.m_iCounterRender, 7);
      // The sine runs over the life fraction t, not over frames, so the frequency is in radians
      // per life: about 6.28 gives one full swing however long the particle lives.
      const float flicker = std::sin((1.0f + m_fFlickerFreqRng * (2.0f * k - 1.0f)) * m_fFlickerFreq * t);
      const float s = FxDraw(state.m_iCounterRender, 7);
      float size = (1.0f + m_fSizeRng * (2.0f * s - 1.0f)) * m_fSize;
      Color32 colour = 0;
      if (t >= 0.0f && t < 1.0f)
      {
        // j runs from -1 at birth to 1 at the end, and 1 - j^6 is the fade: 0 at birth, about 0.98
        // at t of 0.25 and 1 in the middle, so the change is packed into both ends.
        const float j = 2.0f * t - 1.0f;
        const float j2 = j * j;
        // The flicker moves the alpha between 1 - m_fFlickerStrength and 1: a strength of 0.4
        // keeps it from 0.6 to 1, and 0 turns the flicker off.
        const float alpha = ((flicker + 1.0f) * 0.5f * m_fFlickerStrength + (1.0f - m_fFlickerStrength)) *
                            (1.0f - j2 * j2 * j2) * static_cast<float>(base >> 24);
        colour = (base & 0x00FFFFFFu) | (static_cast<uint32_t>(RoundByte(alpha)) << 24);
      }
      else
        size = 0.0f;
      const CVector2 half{size * 0.5f * image.w * scale, size * 0.5f * image.h * scale};
      // The spin is carried on by the same sub-step fraction as the position in Place, so turning
      // and moving stay in step between simulation steps.
      const float rotation = p.m_fRotation + args.m_fFraction * p.m_fAngularVelocity - args.m_Transform.m_fAngle;
      batch.AddRotatedQuad_VTC(Place(args, p), half, colour, extent, rotation);
    });
}
