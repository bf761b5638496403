// The hero's drawing: his rope while he hangs, the extra animation shown
// with the ball (the slug vacuum with its particle stream, the grab shoot),
// the choice of his pose, the place he is drawn at and his posed animation
// or ragdoll, and the positions other code asks of his pose.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "Kestrune_Bo.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_ItemList.h"
#include "Kestrune_Level.h"
#include "Kestrune_LevelFx.h"
#include "Kestrune_ResourceHandler.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectCritters.h"
#include "Vantro/Extras/2DTools/Box2DBody.h"
#include "Vantro/Extras/ResourceAnimObject.h"
#include "Vantro/Extras/ResourceImage.h"
#include "Vantro/Log.h"
#include "Vantro/RenderLines.h"
#include "Vantro/RenderShapes.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Utils.h"
#include "Vantro/VertexBatch.h"

namespace
{
constexpr float kTwoPi = 6.28318531f;
// The drawn matrices and the bone position in GetPoseBonePosition share this scale, so a bone
// asked for lies where it is drawn. Change it in one place for both.
constexpr float kAnimScale = 85.0f;
constexpr Color32 kWhite = 0xFFFFFFFFu;
constexpr float kRopeWidth = 4.0f;
// The extra animations are drawn this far short of the angle they face.
constexpr float kExtraAnimTurn = 1.2707963f;
// Bo stands this far round the ball from the line to his foot.
constexpr float kFootTurn = 1.2666667f;
// With 9 idle ticks he still holds the walk or swim animation; from 10 on he holds an idle one.
constexpr int32_t kIdleAnimTicks = 10;
constexpr int64_t kEnterBehindTicks = 28;
constexpr int64_t kJumpOutFrontTicks = 20;
// The offset is given in his own frame, with x negated when he faces left. At angle 0 he stands 40
// to the right of the ball's centre, or 40 to the left, and 8 further along y.
constexpr float kAnchorX = 40.0f;
constexpr float kAnchorY = 8.0f;
constexpr int32_t kGrabPointKind = 63; // "special_grab_point"
// The slug states the vacuum shows: pulled in, and pulled hard.
constexpr int32_t kSlugPulled = 3;
constexpr int32_t kSlugPulledHard = 5;
constexpr uint32_t kAbilityDive = 1u << 5;
constexpr uint32_t kAbilityDiveSpeed = 1u << 6;
const char* const kBoSource = "source/Kestrune_Bo";
constexpr int kBoneMissingLine = 1870;

// The actions of the extra animations, by index.
constexpr int32_t kVacuumFollow = 1;
constexpr int32_t kVacuumPulledStart = 2;
constexpr int32_t kVacuumOnce = 3;
constexpr int32_t kVacuumPulledHardStart = 4;
constexpr int32_t kGrabStart = 0;
constexpr int32_t kGrabOnce = 1;
constexpr int32_t kGrabFollow = 2;
constexpr int32_t kGrabHangStart = 3;
constexpr int32_t kGrabHangFollow = 5;

// The vacuum's particle stream.
constexpr int kVacuumRate = 20;
constexpr float kVacuumLife = 0.1f;
constexpr int kVacuumDraws = 6;
constexpr float kVacuumStep = 1.0f / 60.0f;
constexpr uint32_t kImpactImageFlags = 512;
constexpr float kVacuumMouth = 40.0f;
constexpr float kVacuumHalfSize = 16.0f;
// More particles than this never live at once, whatever the emitter holds.
constexpr int kVacuumMaxParticles = 100;

int32_t Clock() { return GetGameState().GetGameClockFrames(); }
int64_t ClockTime() { return GetGameState().m_iGameClock; }
// The low 32 bits of the game clock are the part of a frame, so a low word of 0x80000000 gives
// 0.5. The cast to unsigned drops the upper half before the division.
float ClockFraction() { return static_cast<float>(static_cast<uint32_t>(GetGameState().m_iGameClock)) / 4294967296.0f; }
// This counter is separate from the game clock. The extra animation is timed by it, while the
// body's actions are timed by ClockTime, so their start values must not be mixed.
int32_t Now() { return GetGameState().m_iTickCounter; }
// Turns whole ticks into the units of ClockTime. Action lengths come in whole ticks and need this
// before they are compared with a clock difference.
int64_t Ticks(int64_t ticks) { return ticks * kAnimTickOne; }

bool Hangs(int32_t state) { return state == CKestrune_Bo::State_Hang || state == CKestrune_Bo::State_GrabHang; }

CVector2 PixelsOf(const b2Vec2& metres) { return CVector2{metres.x * kPixelsPerMetre, metres.y * kPixelsPerMetre}; }

CVector2 CentreOf(const CObject& object)
{
  CVector2 centre;
  object.GetPosition(centre, CVector2{});
  return centre;
}

// A positive angle turns the x axis towards the y axis: (1, 0) turned by a quarter circle becomes
// (0, 1).
CVector2 Turned(float x, float y, float angle)
{
  const float c = std::cos(angle), s = std::sin(angle);
  return CVector2{x * c - y * s, x * s + y * c};
}

// 0 to 255, halves away from zero.
uint32_t Channel(float value) { return static_cast<uint32_t>(std::clamp(std::lround(value * 255.0f), 0L, 255L)); }
} // namespace

// The swim upgrades are tested strongest first, so a hero with both abilities gets the upgraded
// fish turn. Other methods compare m_iAction with this result to learn whether he is turning, so
// it must name the action the turn was started with.
int32_t CKestrune_Bo::GetTurnAction() const
{
  if (m_iState != State_Swim)
    return m_aiActions[Action_SwitchSide];
  const uint32_t abilities = GetAbilityMask();
  if (abilities & kAbilityDiveSpeed)
    return m_aiActions[Action_SwimSwitchSideFishUpg];
  if (abilities & kAbilityDive)
    return m_aiActions[Action_SwimSwitchSideFish];
  return m_aiActions[Action_SwitchSide];
}

// The angle comes from the line between foot and ball centre; only its direction counts, so the
// metres need no conversion. Hanging, he lies along that line, otherwise he is turned off it by
// kFootTurn to the side he faces. Without a foot body or a ball body the stored facing angle
// serves.
float CKestrune_Bo::GetPoseAngle() const
{
  const CObject_Ball* ball = GetMainBall();
  if (!m_pFootBody || !ball || !ball->m_pBody)
    return m_fFacingAngle;
  const b2Vec2 d = ball->m_pBody->GetPosition() - m_pFootBody->GetPosition();
  const float a = AngleOfVector(d.x, d.y);
  if (Hangs(m_iState))
    return a;
  return m_bFacingRight ? a - kFootTurn : a + kFootTurn;
}

// Works out action, time, angle and mirroring for this moment. It also writes to the queue and may
// zero the walk phase, so asking for the pose is not free of side effects. An action of -1 in the
// result means there is no pose, and callers stop there.
void CKestrune_Bo::ChoosePose(CBoPose& out)
{
  const int64_t now = ClockTime();
  out.m_fAngle = GetPoseAngle();
  out.m_iTime = now - m_iActionStart;
  out.m_bMirror = !m_bFacingRight;
  out.m_iAction = -1;

  // The walk and swim cycles run by the distance rolled, not by time.
  const int32_t move = GetMoveAnim();
  if (move >= 0)
  {
    // The start is moved on every call so that the elapsed time equals the phase. With a phase of
    // 300 it is now - 300 facing right, giving 300, and now + 300 facing left, giving -300.
    const int64_t start = now + (m_bFacingRight ? -m_iWalkPhase : m_iWalkPhase);
    for (CAnimQueueEntry& entry : m_Queue.m_lEntries)
    {
      if (entry.m_iAnim == move)
        entry.m_iStart = start;
    }
  }

  // With no action of its own running, the pose follows from the state. States without a case
  // below leave the action at -1.
  if (m_iAction == -1)
  {
    switch (m_iState)
    {
    case State_Hang:
    case State_GrabHang:
      out.m_iAction = m_aiActions[Action_Hang];
      out.m_fAngle = 0.0f;
      break;
    case State_Walk:
    case State_Swim:
    {
      int32_t anim = move;
      const CAnimQueueEntry* hold = m_Queue.GetHold();
      if (m_iIdleTicks < kIdleAnimTicks)
      {
        // The hold is replaced just when it differs, and the phase goes back to 0 so the cycle
        // begins at its first frame.
        if (!hold || hold->m_iAnim != move)
        {
          m_iWalkPhase = 0;
          if (move >= 0)
            m_Queue.SetHold(move, now, 1.0f, kAnimDefaultBlend);
        }
      }
      else
      {
        if (m_iState == State_Swim)
        {
          const uint32_t abilities = GetAbilityMask();
          anim = (abilities & kAbilityDiveSpeed) ? m_aiActions[Action_SwimIdleFishUpg]
                 : (abilities & kAbilityDive)    ? m_aiActions[Action_SwimIdleFish]
                                                 : m_aiActions[Action_SwimIdle];
        }
        else
          anim = m_aiActions[Action_Idle];
        // A missing animation, -1, is not put in the queue; the former hold stays.
        if ((!hold || hold->m_iAnim != anim) && anim >= 0)
          m_Queue.SetHold(anim, now, 1.0f, kAnimDefaultBlend);
      }
      out.m_iAction = anim;
      out.m_iTime = m_bFacingRight ? m_iWalkPhase : -m_iWalkPhase;
      // DrawBody poses from the queue, not from out.m_iTime, so the hold's start is set to match
      // it, for idle animations too. This has to follow the code above, which may have zeroed the
      // phase or put in a new hold.
      if (m_Queue.m_iHold >= 0 && static_cast<size_t>(m_Queue.m_iHold) < m_Queue.m_lEntries.size())
        m_Queue.m_lEntries[static_cast<size_t>(m_Queue.m_iHold)].m_iStart = now - out.m_iTime;
      break;
    }
    case State_Dialogue:
      out.m_iAction = m_aiActions[Action_IdleDialogue];
      break;
    case State_Telescope:
      out.m_iAction = m_aiActions[Action_TelescopeHold];
      break;
    case State_Inventory:
      out.m_iAction = m_aiActions[Action_HoldInventoryIdle];
      break;
    case State_Fruit:
      out.m_iAction = m_aiActions[Action_HoldFruitIdle];
      break;
    default:
      break;
    }
    return;
  }

  out.m_iAction = m_iAction;
  int32_t length = 0;
  if (m_spMainAnim)
    length = AnimActionTicks(*m_spMainAnim, m_iAction);
  else
    ReportAssert("Vantro/Extras/2DAnim/AnimObject2D", 1641);
  // Other actions keep the angle found at the top. The length is needed for the turn alone; if it
  // is 0, the turn counts as finished.
  if (m_iAction != GetTurnAction())
    return;
  // The body eases from the angle he started the turn at, the short way
  // round; past the action's end it stays at the new angle.
  const float p =
      length > 0 ? std::clamp(static_cast<float>(static_cast<double>(out.m_iTime) / static_cast<double>(Ticks(length))),
                              0.0f, 1.0f)
                 : 1.0f;
  // fmod keeps the sign, so a negative angle is lifted by a full circle. A tiny negative one can
  // round up to exactly kTwoPi, which the second test brings back to 0.
  float a0 = std::fmod(out.m_fAngle, kTwoPi);
  if (a0 < 0.0f)
    a0 += kTwoPi;
  if (a0 >= kTwoPi)
    a0 = 0.0f;
  // The start angle is restated as the equivalent nearest to a0, at most half a circle away. With
  // a0 = 0.2 and a start of 6.1, the difference 5.9 becomes about -0.383 and s about -0.183, so he
  // turns through 0.383 rather than nearly a full circle.
  const float s = a0 + std::remainder(m_fActionStartAngle - a0, kTwoPi);
  // The smoothstep curve starts and ends at rest: p = 0.25 gives about 0.156 of the way, p = 0.5
  // gives half.
  out.m_fAngle = s + (a0 - s) * p * p * (3.0f - 2.0f * p);
  // During the turn he is drawn mirrored against the side m_bFacingRight names. GetAnchorPosition
  // flips its side under the same condition; the two must agree or the body would stand on the
  // wrong side of the ball.
  out.m_bMirror = !out.m_bMirror;
}

// The cases are tested in order of precedence: inside the ball, held at a fixed place, hanging on
// the ragdoll, and last the offset from the ball. Without a ball the centre counts as (0, 0).
void CKestrune_Bo::GetAnchorPosition(CVector2& out, const CBoPose& pose) const
{
  const CObject_Ball* ball = GetMainBall();
  const CVector2 centre = ball ? CentreOf(*ball) : CVector2{};
  // While he is climbing in or jumping out the state may already be State_Inside, yet he must be
  // seen beside the ball, so these two actions go on to the cases below.
  if (m_iState == State_Inside && !IsPlaying(Action_PushAndEnter) && !IsPlaying(Action_JumpOut))
  {
    out = centre;
    return;
  }
  if (m_iPoseMode == Pose_Held)
  {
    out = m_PosePosition;
    return;
  }
  if (Hangs(m_iState))
  {
    // The index and the body are both checked. If the ragdoll has no root body, he is placed by
    // the ball like a standing hero.
    const int32_t root = m_RagdollDesc.m_iRootCircle;
    if (root >= 0 && static_cast<size_t>(root) < m_Ragdoll.m_lBodies.size() && m_Ragdoll.m_lBodies[root])
    {
      out = PixelsOf(m_Ragdoll.m_lBodies[static_cast<size_t>(root)]->GetPosition());
      return;
    }
  }
  bool left = !m_bFacingRight;
  if (m_iAction != -1 && m_iAction == GetTurnAction())
    left = !left;
  const CVector2 offset = Turned(left ? -kAnchorX : kAnchorX, kAnchorY, pose.m_fAngle);
  CVector2 point{centre.x + offset.x, centre.y + offset.y};
  // He slides from the stored position to the point beside the ball. That point is worked out anew
  // at each call, so the slide ends on a moving ball too. With a duration of 20 and 5.5 frames
  // gone he is 0.275 of the way.
  if (m_iPoseMode == Pose_Moving && m_iAction != -1)
  {
    // A duration of 0 has arrived at once.
    const float f =
        m_iPoseDuration > 0
            ? std::clamp((static_cast<float>(Clock() - m_iPoseStart) + ClockFraction()) / static_cast<float>(m_iPoseDuration),
                         0.0f, 1.0f)
            : 1.0f;
    point = CVector2{m_PosePosition.x + (point.x - m_PosePosition.x) * f,
                     m_PosePosition.y + (point.y - m_PosePosition.y) * f};
  }
  out = point;
}

// Adds the bone's offset to the anchor. If there is no pose, or the bone can't be found, out keeps
// the anchor position, so the caller gets a usable point in those cases too.
void CKestrune_Bo::GetPoseBonePosition(CVector2& out)
{
  CBoPose pose;
  ChoosePose(pose);
  GetAnchorPosition(out, pose);
  if (pose.m_iAction == -1)
    return;
  float x = 0.0f, y = 0.0f, angle = 0.0f;
  if (!m_spMainAnim || !m_spMainAnim->GetBoneTransformAt(m_aiBones[kBoneB1], pose.m_iAction, m_iAction == -1,
                                                        pose.m_iTime, kAnimScale, x, y, angle))
  {
    ReportAssert(kBoSource, kBoneMissingLine);
    return;
  }
  // Mirroring comes before turning because it belongs to his own frame. Done afterwards, it would
  // flip the offset across the screen's vertical and miss the bone of a tilted body.
  if (pose.m_bMirror)
    x = -x;
  const CVector2 bone = Turned(x, y, pose.m_fAngle);
  out = CVector2{out.x + bone.x, out.y + bone.y};
}

// Draws from back to front: the rope, the body if he is behind the ball, then the particle stream
// and the extra animation. The body of a hero in front of the ball is not drawn here.
void CKestrune_Bo::Draw(const CDrawContext& context, CObject_Ball& ball)
{
  if (!context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;

  // The rope from the anchor body through the five pieces.
  if (Hangs(m_iState) && m_spRopeImage && m_apRopeLinks[0])
  {
    CVector2 points[kRopePieces + 1];
    bool whole = true;
    points[0] = PixelsOf(m_apRopeLinks[0]->GetAnchorA());
    for (int i = 0; i < kRopePieces; ++i)
    {
      // One missing link drops the whole rope, since the points after it would be unset.
      if (!m_apRopeLinks[i])
      {
        whole = false;
        break;
      }
      points[i + 1] = PixelsOf(m_apRopeLinks[i]->GetAnchorB());
    }
    if (whole)
      DrawPolylineTextured(scratch, points, kRopePieces + 1, kRopeWidth,
                           CDrawParams(DrawMode_Alpha, kWhite, m_spRopeImage.get()));
  }

  if (m_bBehindBall)
    DrawBody(context);

  // A start of 0 means no extra animation is running.
  if (m_iExtraAnimStart == 0)
    return;
  int64_t e = Now() - m_iExtraAnimStart;
  const CVector2 centre = CentreOf(ball);

  // The first slot whose slug the vacuum pulls, and how hard any is pulled.
  CSlugOnBallSlot* slots = GetSlugSlots();
  const CObject_Critter_Slug* slug = nullptr;
  bool pulledHard = false;
  // The loop doesn't stop at the first pulled slug, because pulledHard asks about the later slots
  // as well. With slot 0 pulled and slot 1 pulled hard, the animation is aimed at slot 0 with the
  // normal start, but the stream has full strength.
  for (int i = 0; i < kSlugSlotCount; ++i)
  {
    const CObject_Critter_Slug* candidate = slots[i].m_spSlug.get();
    if (!candidate)
      continue;
    if (candidate->m_iState == kSlugPulledHard)
      pulledHard = true;
    if (!slug && (candidate->m_iState == kSlugPulledHard || candidate->m_iState == kSlugPulled))
      slug = candidate;
  }

  bool chosen = false;
  std::shared_ptr<CAnimObject2DRef> anim;
  int32_t start = 0, follow = 0;
  float angle = 0.0f, slugAngle = 0.0f;
  if (slug)
  {
    const CVector2 at = CentreOf(*slug);
    slugAngle = AngleOfVector(at.x - centre.x, at.y - centre.y);
    chosen = true;
    anim = m_spSlugVacAnim;
    start = slug->m_iState == kSlugPulledHard ? kVacuumPulledHardStart : kVacuumPulledStart;
    follow = kVacuumFollow;
    angle = slugAngle;
  }
  // A grab point overrides the slug's choice of animation and angle. The stream further down still
  // follows the slug, which is why slugAngle is kept apart from angle.
  if (ball.m_pHolder && ball.m_pHolder->m_iKind == kGrabPointKind)
  {
    const CVector2 at = CentreOf(*ball.m_pHolder);
    chosen = true;
    anim = m_spGrabShootAnim;
    const bool grabHang = m_iState == State_GrabHang;
    start = grabHang ? kGrabHangStart : kGrabStart;
    follow = grabHang ? kGrabHangFollow : kGrabFollow;
    angle = AngleOfVector(at.x - centre.x, at.y - centre.y);
  }

  int32_t action = 0;
  bool loop = false;
  if (chosen)
  {
    // Both are remembered so that, once the slug or grab point is gone, the closing action can
    // still play, facing the last angle.
    m_spExtraAnim = anim;
    m_fExtraAnimAngle = angle;
    // The start action covers e = 0 to n - 1, then the following one loops: with n = 12 the change
    // comes at e = 12. Without an animation n is 0.
    const int64_t n = anim ? AnimActionTicks(*anim, start) : 0;
    loop = e > n - 1;
    action = loop ? follow : start;
  }
  else
  {
    if (!m_spExtraAnim)
      return;
    // Nothing is targeted any more, so the action that plays once is shown. Which one depends on
    // the animation last stored.
    action = m_spExtraAnim == m_spSlugVacAnim ? kVacuumOnce : kGrabOnce;
    const int64_t length = AnimActionTicks(*m_spExtraAnim, action);
    // With a length of 8, e = 8 is drawn as 7 and clears the start, so the next call returns
    // before it gets here.
    if (e > length - 1)
    {
      // Its last frame once more, then it is over.
      m_iExtraAnimStart = 0;
      e = length - 1;
    }
  }

  // The image is fetched when a slug is first pulled and kept from then on.
  if (slug && !m_spImpactImage && g_GameServices.m_pResourceHandler)
    m_spImpactImage = GetImageResource(*g_GameServices.m_pResourceHandler, "fx/impact", kImpactImageFlags);
  // The texture sizes are divisors below, so a size of 0 must not get past this test.
  if (slug && m_spImpactImage && m_spImpactImage->m_iTextureWidth > 0 && m_spImpactImage->m_iTextureHeight > 0)
  {
    CGameState& game = GetGameState();
    // The fraction and the seed are carried over in the game state, so the stream goes on from one
    // draw to the next. They are written back even if this draw emits nothing.
    CParticleEmitterState emitter{game.m_fVacuumFraction, game.m_uVacuumSeed};
    CParticleEmission emission;
    CParticleEmission::Begin(emitter, emission, kVacuumRate, kVacuumLife, kVacuumDraws, kVacuumStep);
    game.m_fVacuumFraction = emitter.m_fAccumulator;
    game.m_uVacuumSeed = emitter.m_uSeed;
    // The cap must come before the vertex count is taken, since the batch and the loop both rely
    // on it. At most 100 quads, or 400 vertices, are asked for.
    emission.m_iCount = std::min(emission.m_iCount, kVacuumMaxParticles);
    if (emission.m_iCount > 0)
    {
      const float intensity = pulledHard ? 1.0f : 0.3f;
      // Angle 0 points along negative y, as AngleOfVector's results are used here: toward is then
      // (0, -1) and across (1, 0).
      const CVector2 toward{std::sin(slugAngle), -std::cos(slugAngle)};
      const CVector2 across{std::cos(slugAngle), std::sin(slugAngle)};
      // The image may fill just part of its texture; 60 pixels in a texture of 64 give an extent
      // of 0.9375.
      const CVector2 extent{static_cast<float>(m_spImpactImage->m_iWidth) / static_cast<float>(m_spImpactImage->m_iTextureWidth),
                            static_cast<float>(m_spImpactImage->m_iHeight) /
                                static_cast<float>(m_spImpactImage->m_iTextureHeight)};
      const int32_t vertices = emission.m_iCount * 4;
      CVertexBatch batch(scratch, AllocVertices(vertices * static_cast<int>(sizeof(CVertex_VTC)), VertexFormat_VTC),
                         vertices);
      for (int32_t i = 1; i <= emission.m_iCount; ++i)
      {
        const float r = emission.m_fFirstAge - static_cast<float>(i) * emission.m_fSpacing;
        const float t = r / kVacuumLife;
        // The distance from the mouth grows with elapsed, so a particle is furthest out at r = 0
        // and reaches the mouth at r = kVacuumLife.
        const float elapsed = kVacuumLife - r;
        emission.BeginParticle();
        // A draw of 0 gives -700 and one of 2^30 gives -500; the sign is reversed below, so this
        // is speed away from the ball. With a = -500, b = 0 and r = 0.02, the particle lies 40 +
        // 0.08 * 500 = 80 pixels from the centre.
        const float a = static_cast<float>(emission.Draw()) * (400.0f / 2147483648.0f) - 700.0f;
        const float b = static_cast<float>(emission.Draw()) * (400.0f / 2147483648.0f) - 200.0f;
        const CVector2 at{centre.x + kVacuumMouth * toward.x + elapsed * (-a * toward.x + b * across.x),
                          centre.y + kVacuumMouth * toward.y + elapsed * (-a * toward.y + b * across.y)};
        // The brightness is 0 at both ends of the life and highest halfway, so particles don't pop
        // in or out. At t = 0.5 it is 255 at full intensity and 77 at 0.3.
        const uint32_t c = Channel(4.0f * intensity * (t - t * t));
        batch.AddRotatedQuad_VTC(at, CVector2{kVacuumHalfSize, kVacuumHalfSize}, (c << 24) | (c << 16) | (c << 8) | c,
                                 extent, 0.0f);
      }
      FlushQuads_VTC(batch, CDrawParams(DrawMode_Add, kWhite, m_spImpactImage.get()));
    }
  }

  // The chosen animation may be missing; the stream has been drawn by then regardless.
  if (!m_spExtraAnim)
    return;
  CAnimPose pose{};
  m_spExtraAnim->EvaluateAction(action, loop, Ticks(e), pose);
  m_spExtraAnim->ComputeBoneMatrices(pose);
  CMatrix3 matrix;
  MakeAnimTransform(matrix, CPosAngle{centre.x, centre.y, m_fExtraAnimAngle - kExtraAnimTurn}, kAnimScale, false);
  const CDrawParams params(DrawMode_Alpha, kWhite);
  const int32_t layers = static_cast<int32_t>(m_spExtraAnim->m_lLayers.size());
  for (int32_t i = 0; i < layers; ++i)
    m_spExtraAnim->DrawLayer(scratch, i, pose, matrix, params);
}

// Besides drawing, this ends finished actions and moves him behind or in front of the ball. That
// progress therefore depends on the body being drawn.
void CKestrune_Bo::DrawBody(const CDrawContext& context)
{
  CBoPose pose;
  ChoosePose(pose);
  if (pose.m_iAction == -1)
    return;

  // While the game is paused the pose is still drawn, but no action ends and no layer changes.
  if (!g_GameServices.m_bPaused)
  {
    const int64_t e = ClockTime() - m_iActionStart;
    const int32_t length = m_spMainAnim ? AnimActionTicks(*m_spMainAnim, pose.m_iAction) : 0;
    // The walk is exempt because its cycle goes by distance and has no end in time. An action of
    // 20 ticks ends once the clock difference reaches Ticks(20).
    if (pose.m_iAction != m_aiActions[Action_Walk] && e >= Ticks(length))
    {
      const int32_t action = pose.m_iAction;
      if (action == GetTurnAction() || action == m_aiActions[Action_JumpOut])
      {
        // Zero idle ticks make the next ChoosePose pick the walk or swim animation instead of an
        // idle one.
        m_iIdleTicks = 0;
        m_bBehindBall = false;
        m_iWalkPhase = 0;
      }
      else if (m_iState == State_Hang &&
               (action == m_aiActions[Action_BlowPartyHorn] || action == m_aiActions[Action_BlowPartyHornFly] ||
                action == m_aiActions[Action_BlowPartyHornWalk]))
      {
        m_iIdleTicks = 0;
        m_bBehindBall = false;
        m_iWalkPhase = 0;
        // ChoosePose puts no hold in the queue for hanging, so it is done here. The ragdoll test
        // further down needs this hold.
        m_Queue.SetHold(m_aiActions[Action_Hang], ClockTime(), 1.0f, kAnimDefaultBlend);
        ClearActions();
      }
      // The pose chosen above belongs to the ended action, so it is chosen again from the state,
      // which may have none.
      m_iAction = -1;
      ChoosePose(pose);
      if (pose.m_iAction == -1)
        return;
    }
    // The flag stays set until the change of side is settled. Climbing in puts him behind the ball
    // from tick 28 and jumping out puts him in front from tick 20; for other actions it is cleared
    // at once.
    if (m_bActionStarted)
    {
      bool decided = true;
      if (IsPlaying(Action_PushAndEnter))
      {
        decided = e >= Ticks(kEnterBehindTicks);
        if (decided)
          m_bBehindBall = true;
      }
      else if (IsPlaying(Action_JumpOut))
      {
        decided = e >= Ticks(kJumpOutFrontTicks);
        if (decided)
          m_bBehindBall = false;
      }
      if (decided)
        m_bActionStarted = false;
    }
  }

  // This test comes after the steps above, so actions still run their course when animations are
  // switched off.
  if (!g_GameServices.m_bVideoAnimObject || !m_spMainAnim || !context.m_plScratchImages)
    return;
  std::vector<CImageD3D*>& scratch = *context.m_plScratchImages;
  CAnimPose animPose{};
  if (!m_Queue.ApplyPose(*m_spMainAnim, ClockTime(), animPose))
    return;
  m_spMainAnim->ComputeBoneMatrices(animPose);
  const CDrawParams params(DrawMode_Alpha, kWhite);
  const CAnimQueueEntry* hold = m_Queue.GetHold();
  // The ragdoll takes over only once the hang animation is the hold. Its bodies carry their own
  // places, so the anchor and the mirroring aren't used.
  if (Hangs(m_iState) && hold && m_aiActions[Action_Hang] >= 0 && hold->m_iAnim == m_aiActions[Action_Hang])
  {
    m_Ragdoll.Draw(scratch, m_RagdollDesc, *m_spMainAnim, animPose, kAnimScale, params);
    return;
  }
  CVector2 at;
  GetAnchorPosition(at, pose);
  CMatrix3 matrix;
  MakeAnimTransform(matrix, CPosAngle{at.x, at.y, pose.m_fAngle}, kAnimScale, pose.m_bMirror);
  const int32_t layers = static_cast<int32_t>(m_spMainAnim->m_lLayers.size());
  for (int32_t i = 0; i < layers; ++i)
    m_spMainAnim->DrawLayer(scratch, i, animPose, matrix, params);
}

// Marks the anchor that DrawBody places the animation at, for comparison with the drawn figure.
// ChoosePose runs here too, with its changes to the queue.
void CKestrune_Bo::DrawDebugMarker(const CDrawContext& context)
{
  if (!context.m_plScratchImages)
    return;
  CBoPose pose;
  ChoosePose(pose);
  CVector2 at;
  GetAnchorPosition(at, pose);
  DrawDisc(*context.m_plScratchImages, at, 4.0f, CDrawParams(DrawMode_Alpha, 0xFFFFFF00u));
}
