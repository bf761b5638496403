/*
 * Draws two kinds of short-lived burst, leaves moved by closed formulas and debris moved by Box2D
 * bodies, and works out how many ambient particles a tick shows. Both bursts turn a seed into
 * indices of a shared noise table, so sizes need no storage between frames. A locked list holds
 * the live bursts. A burst ends when its own Draw finds the time up or when ExpireLevelBursts
 * picks it from the list; either way it lets go of its bodies, forgets its level and leaves the
 * scene. CParticleEmission stands apart: Begin sets up a tick, and BeginParticle must come before
 * a particle's draws.
 */
#include "Kestrune_LevelFx.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>
#include <vector>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Rand15.h"
#include "Vantro/RenderImages.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr uint32_t kMinStdModulus = 2147483647u;
// The mask stands in for a modulo, which holds only while the table size is a power of two. A
// negative index, as ScaledSeed can give, also lands inside the table.
constexpr int32_t kNoiseMask = kNoiseTableSize - 1;
constexpr int32_t kNoiseSeedScale = 104729;
constexpr float kTwoPi = 2.0f * std::numbers::pi_v<float>;
constexpr float kSecondsPerTick = 0.016666668f;
constexpr uint16_t kDebrisCategory = 0x0080;
constexpr uint16_t kDebrisMask = 0x0004;

float Noise(int32_t index) { return g_afNoiseTable[index & kNoiseMask]; }

// 32-bit wrapping product, as the seeds are mixed.
int32_t ScaledSeed(int32_t seed)
{
  // Multiplied as unsigned because signed overflow is undefined in C++, while unsigned arithmetic
  // wraps.
  return static_cast<int32_t>(static_cast<uint32_t>(seed) * static_cast<uint32_t>(kNoiseSeedScale));
}

int32_t RandomSeed()
{
  const int32_t first = Rand15();
  return (first << 16) | Rand15();
}

CVector2 Turned(float x, float y, float angle)
{
  const float c = std::cos(angle), s = std::sin(angle);
  return CVector2{x * c - y * s, x * s + y * c};
}

CVector2 RectCentre(const CIntRect& rect)
{
  return CVector2{static_cast<float>(rect.left + rect.right) * 0.5f, static_cast<float>(rect.top + rect.bottom) * 0.5f};
}

bool IsDrawable(const CImageD3D* image)
{
  return image && image->m_iWidth > 0 && image->m_iHeight > 0 && image->m_iTextureWidth > 0 &&
         image->m_iTextureHeight > 0;
}

CVector2 FullExtent(const CImageD3D& image)
{
  return CVector2{static_cast<float>(image.m_iWidth) / static_cast<float>(image.m_iTextureWidth),
                  static_cast<float>(image.m_iHeight) / static_cast<float>(image.m_iTextureHeight)};
}

// The live bursts of every level; a burst enters when made and leaves when
// destroyed.
std::vector<CLevelBurst*>& LiveBursts()
{
  static std::vector<CLevelBurst*> s_lBursts;
  return s_lBursts;
}

// Levels are built on the loader thread, so bursts enter and leave the
// list there while the main thread expires those of its running levels.
std::mutex& LiveBurstsLock()
{
  static std::mutex s_Lock;
  return s_Lock;
}
} // namespace

// Emission.

uint32_t CParticleEmission::Next(uint32_t x)
{
  return static_cast<uint32_t>(static_cast<uint64_t>(x) * 48271u % kMinStdModulus);
}

// Adds this step's share of particles to the accumulator. Once a whole one is due, the stored seed
// moves on by one block, so the old particle 1 becomes particle 0 with its draws unchanged. With
// 30 particles over 2 s and a step of 1/60 s, 0.25 is due per tick, so about one tick in four
// emits. At a remainder of 0.25, particle 0 is 2.017 s old and particle 29 is 0.083 s.
void CParticleEmission::Begin(CParticleEmitterState& state, CParticleEmission& out, int32_t count, float lifetime,
                              int32_t drawsPerParticle, float dt)
{
  out.m_fInverseLifetime = 1.0f / lifetime;
  const float perSecond = static_cast<float>(count) / lifetime;
  out.m_fSpacing = 1.0f / perSecond;
  out.m_uSeed = state.m_uSeed % kMinStdModulus;
  // Zero is a fixed point of Next and would give zeros for ever; a seed equal to the modulus ends
  // up here too.
  if (out.m_uSeed == 0)
    out.m_uSeed = 1;
  out.m_iDrawsPerParticle = drawsPerParticle;
  // Counted as used up, so the first BeginParticle skips nothing and particle 0 starts at the seed
  // just set.
  out.m_iDrawsUsed = drawsPerParticle;
  state.m_fAccumulator += perSecond * dt;
  const float due = std::trunc(state.m_fAccumulator);
  if (due >= 1.0f && due <= 99.0f)
  {
    // One particle's block of draws per emitting tick, however many are due.
    for (int32_t i = 0; i < drawsPerParticle; ++i)
      out.m_uSeed = Next(out.m_uSeed);
    state.m_fAccumulator -= due;
    state.m_uSeed = out.m_uSeed;
  }
  out.m_fFirstAge = state.m_fAccumulator * out.m_fSpacing + lifetime;
  // An accumulator that never came down (nothing or too much due each tick)
  // must not turn into a count no caller can hold.
  const float alive = perSecond * lifetime + state.m_fAccumulator;
  out.m_iCount = std::isfinite(alive) && alive > 0.0f ? static_cast<int32_t>(std::min(alive, 1.0e9f)) : 0;
  out.m_iIndex = 0;
}

void CParticleEmission::BeginParticle()
{
  // With 5 draws per particle and 3 taken, the seed moves on twice. A particle that took more than
  // its block is not wound back, so those after it start later in the stream.
  for (int32_t i = m_iDrawsUsed; i < m_iDrawsPerParticle; ++i)
    m_uSeed = Next(m_uSeed);
  m_iDrawsUsed = 0;
}

uint32_t CParticleEmission::Draw()
{
  ++m_iDrawsUsed;
  m_uSeed = Next(m_uSeed);
  return m_uSeed;
}

void CParticleEmission::RandomPointInRect(CVector2& out, const CIntRect& rect, float angle)
{
  m_iDrawsUsed += 2;
  const uint32_t d1 = Next(m_uSeed);
  const uint32_t d2 = Next(d1);
  m_uSeed = d2;
  // Maps a draw to the range -0.5 to 0.5: 536870912 gives 0.25 - 0.5 = -0.25, which in a box 100
  // wide is 25 pixels left of the centre before turning. The first draw sets y and the second x.
  auto unit = [](uint32_t d) { return static_cast<float>(d) * (1.0f / 2147483648.0f) - 0.5f; };
  const CVector2 offset = Turned(unit(d2) * static_cast<float>(rect.right - rect.left),
                                 unit(d1) * static_cast<float>(rect.bottom - rect.top), angle);
  const CVector2 centre = RectCentre(rect);
  out = CVector2{centre.x + offset.x, centre.y + offset.y};
}

// Bursts.

CLevelBurst::CLevelBurst()
{
  // m_pLevel is still null here, and ExpireLevelBursts compares it before calling the pure virtual
  // IsOver, so a burst under construction is not asked for its time.
  std::lock_guard<std::mutex> lock(LiveBurstsLock());
  LiveBursts().push_back(this);
}

CLevelBurst::~CLevelBurst()
{
  std::lock_guard<std::mutex> lock(LiveBurstsLock());
  std::erase(LiveBursts(), this);
}

void ExpireLevelBursts(CLevel& level)
{
  const CGameState& state = GetGameState();
  // The level's bursts that are over, taken under the lock; removing one
  // from the scene may destroy it, which takes the lock again. Main thread
  // only: the list keeps its storage from tick to tick.
  static std::vector<CLevelBurst*> s_lOver;
  if (s_lOver.capacity() == 0)
    s_lOver.reserve(64);
  s_lOver.clear();
  {
    std::lock_guard<std::mutex> lock(LiveBurstsLock());
    for (CLevelBurst* burst : LiveBursts())
      if (burst->m_pLevel == &level && burst->IsOver(state.m_iTickCounter, state.m_iGameClock))
        s_lOver.push_back(burst);
  }
  // Latest first, as they were expired before.
  for (size_t i = s_lOver.size(); i-- > 0;)
  {
    CLevelBurst* burst = s_lOver[i];
    // The order matters: Remove may destroy the burst, so nothing may touch it afterwards. With
    // m_pLevel cleared, a burst that something still holds is not collected again next tick.
    burst->ReleaseBodies();
    burst->m_pLevel = nullptr;
    level.m_Scene.Remove(burst);
  }
}

// Leaves.

void CFx_Leaves::Start(const CIntRect& rect, float angle, const std::shared_ptr<CImageD3D>& image, CLevel* level,
                       int32_t tick)
{
  m_Rect = rect;
  m_fAngle = angle;
  m_spImage = image;
  m_pLevel = level;
  m_iStartTick = tick;
  m_iSeed = RandomSeed();
}

bool CFx_Leaves::IsOver(int32_t tick, int64_t) const
{
  // 75 ticks are 1.25 s, and 1.25 * 0.8 reaches 1; 60 ticks give 0.8 and the leaves still fall.
  const float seconds = static_cast<float>(tick - m_iStartTick) * kSecondsPerTick;
  return seconds * 0.8f > 1.0f;
}

void CFx_Leaves::Draw(const CSceneView& view)
{
  const int32_t t = GetGameState().m_iTickCounter - m_iStartTick;
  if (IsOver(GetGameState().m_iTickCounter, 0))
  {
    m_pLevel = nullptr;
    if (view.m_pScene)
      view.m_pScene->Remove(this);
    return;
  }
  CImageD3D* image = m_spImage.get();
  if (!IsDrawable(image) || !view.m_plScratchImages)
    return;
  const float b = static_cast<float>(t) * kSecondsPerTick;
  const float t2 = static_cast<float>(t) * static_cast<float>(t);
  // Fades with the square of time: 255 at tick 0, 193 at tick 37 and 0 at tick 75.
  const uint32_t a = static_cast<uint32_t>(std::clamp(RoundHalfAway(255.0f * (1.0f - t2 / 5625.0f)), 0, 255));
  const Color32 colour = (a << 24) | (a << 16) | (a << 8) | a;
  // Half of b squared, since b = t / 60. It carries the acceleration: a drag of 0.8 times the
  // starting speed, and 200 downwards. A leaf with vx 100 has moved 100 - 40 = 60 pixels after 60
  // ticks.
  const float fall = t2 / 7200.0f;
  const float width = static_cast<float>(m_Rect.right - m_Rect.left);
  const float height = static_cast<float>(m_Rect.bottom - m_Rect.top);
  const CVector2 centre = RectCentre(m_Rect);
  const CVector2 extent = FullExtent(*image);

  constexpr int32_t kVertices = kLeafCount * 4;
  CVertexBatch batch(*view.m_plScratchImages,
                     AllocVertices(kVertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), kVertices);
  if (!batch.m_pCursor)
    return;
  int32_t s = ScaledSeed(m_iSeed);
  // A leaf reads the nine entries s + 1 to s + 9, so the step of 9 gives the next leaf its own.
  // The same seed yields the same path in the next frame, which is why a leaf needs no stored
  // state.
  for (int32_t leaf = 0; leaf < kLeafCount; ++leaf, s += 9)
  {
    auto n = [s](int32_t k) { return Noise(s + k); };
    const CVector2 offset = Turned((n(2) - 0.5f) * width, (n(1) - 0.5f) * height, m_fAngle);
    const float vx = n(4) * 600.0f - 300.0f;
    const float vy = n(3) * 200.0f + 300.0f;
    const CVector2 at{centre.x + offset.x + vx * b - 0.8f * vx * fall,
                      centre.y + offset.y + vy * b + (200.0f - 0.8f * vy) * fall};
    const CVector2 half{(n(7) * 6.5f + 5.5f) * std::fabs(std::sin(n(9) * 18.0f * b)), n(8) * 6.5f + 5.5f};
    const float rotation = n(5) * kTwoPi + (n(6) * 16.0f - 8.0f) * b;
    batch.AddRotatedQuad_VTC(at, half, colour, extent, rotation);
  }
  FlushQuads_VTC(batch, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, image));
}

// Debris.

void CFx_Debris::Spawn(const CIntRect& rect, float angle, const std::shared_ptr<CImageD3D>& image, CLevel* level,
                       int64_t gameClock)
{
  // Set before the world is looked at, so a burst that gets no bodies still ages and is over in
  // time.
  m_iStartTime = gameClock;
  m_spImage = image;
  m_pLevel = level;
  if (m_iSeed == 0)
    m_iSeed = RandomSeed();
  b2World* world = level ? level->m_pWorld.get() : nullptr;
  if (!world || world->IsLocked())
    return;
  CBox2DParams params;
  params.m_iBodyType = 2;
  params.m_fFriction = g_GameServices.m_fFrictionDefault;
  params.m_fRestitution = g_GameServices.m_fRestitutionDefault;
  params.m_fDensity = 1.0f;
  params.m_fLinearDamping = 0.2f;
  const float width = static_cast<float>(rect.right - rect.left);
  const float height = static_cast<float>(rect.bottom - rect.top);
  const CVector2 centre = RectCentre(rect);
  int32_t s = ScaledSeed(m_iSeed);
  for (int32_t i = 0; i < kPieceCount; ++i, s += 3)
  {
    const float size = Noise(s + 1) * 28.8f + 7.2f;
    const CVector2 points[4] = {
      {-size, -0.3f * size}, {0.0f, -0.7f * size}, {size, -0.3f * size}, {0.0f, 0.7f * size}};
    b2Body* body = CreatePolygonBody(world, points, 4, params);
    m_apPieces[i] = body;
    const CVector2 offset = Turned((Noise(s + 3) - 0.5f) * width, (Noise(s + 2) - 0.5f) * height, angle);
    // The generator's calls in this order: angle, spin, y, x.
    const float pieceAngle = kTwoPi - static_cast<float>(Rand15()) * kTwoPi / 16384.0f;
    const float spin = 20.0f - static_cast<float>(Rand15()) * 5.0f / 4096.0f;
    const float vy = 16.0f - static_cast<float>(Rand15()) / 1024.0f;
    const float vx = 16.0f - static_cast<float>(Rand15()) / 1024.0f;
    // Tested after the four generator calls, so a piece without a body still uses up its numbers
    // and the later random sequence stays the same.
    if (!body)
      continue;
    for (b2Fixture* fixture = body->GetFixtureList(); fixture; fixture = fixture->GetNext())
    {
      b2Filter filter = fixture->GetFilterData();
      filter.categoryBits = kDebrisCategory;
      filter.maskBits = kDebrisMask;
      fixture->SetFilterData(filter);
    }
    body->SetTransform(b2Vec2((centre.x + offset.x) * kMetresPerPixel, (centre.y + offset.y) * kMetresPerPixel),
                       pieceAngle);
    body->SetAngularVelocity(spin);
    body->SetLinearVelocity(b2Vec2(vx, vy));
  }
}

float CFx_Debris::Age(int64_t gameClock) const
{
  // The high 32 bits are whole ticks and the low 32 the fraction: 90.5 ticks come out as 90.5 / 60
  // = 1.508 s. The shift rounds down, so the sum holds for a negative difference too.
  const int64_t elapsed = gameClock - m_iStartTime;
  const double ticks = static_cast<double>(elapsed >> 32) +
                       static_cast<double>(static_cast<uint32_t>(elapsed & 0xFFFFFFFF)) / 4294967296.0;
  return static_cast<float>(ticks / 60.0);
}

bool CFx_Debris::IsOver(int32_t, int64_t gameClock) const { return Age(gameClock) > kLifeSeconds; }

void CFx_Debris::ReleaseBodies()
{
  // The pointers are cleared so that a second call does nothing. Box2D does not destroy bodies
  // while the world is locked, so this must run outside the step.
  for (b2Body*& body : m_apPieces)
  {
    if (body)
      body->GetWorld()->DestroyBody(body);
    body = nullptr;
  }
}

void CFx_Debris::Draw(const CSceneView& view)
{
  const float age = Age(GetGameState().m_iGameClock);
  if (age > kLifeSeconds)
  {
    ReleaseBodies();
    m_pLevel = nullptr;
    if (view.m_pScene)
      view.m_pScene->Remove(this);
    return;
  }
  CImageD3D* image = m_spImage.get();
  if (!IsDrawable(image) || !view.m_plScratchImages)
    return;
  Color32 colour = 0xFFFFFFFFu;
  // The last half second fades: the alpha is 0.5 * 510 = 255 at 2.0 s and 128 at 2.25 s.
  if (age > 2.0f)
    colour = (static_cast<Color32>(std::clamp(RoundHalfAway((kLifeSeconds - age) * 510.0f), 0, 255)) << 24) | 0xFFFFFFu;
  const CVector2 extent = FullExtent(*image);
  const float aspect = static_cast<float>(image->m_iWidth) / static_cast<float>(image->m_iHeight);
  constexpr int32_t kVertices = kPieceCount * 4;
  CVertexBatch batch(*view.m_plScratchImages,
                     AllocVertices(kVertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC), kVertices);
  if (!batch.m_pCursor)
    return;
  const int32_t s = ScaledSeed(m_iSeed);
  int32_t written = 0;
  for (int32_t i = 0; i < kPieceCount; ++i)
  {
    const b2Body* body = m_apPieces[i];
    if (!body)
      continue;
    const float size = (Noise(s + 1 + i) + 1.0f) * 12.0f;
    const b2Vec2 position = body->GetPosition();
    batch.AddRotatedQuad_VTC(CVector2{position.x * kPixelsPerMetre, position.y * kPixelsPerMetre},
                             CVector2{size, size * aspect}, colour, extent,
                             body->GetAngle() + std::numbers::pi_v<float>);
    ++written;
  }
  // Pieces without a body wrote no quad, so the count is cut to what was filled: 14 pieces make 56
  // vertices.
  batch.m_iCount = written * 4;
  FlushQuads_VTC(batch, CDrawParams(DrawMode_Alpha, 0xFFFFFFFFu, image));
}
