// The arch and the teleport destination.
#include "Objects/Kestrune_ObjectArch.h"

#include <box2d/box2d.h>

#include <algorithm>
#include <cmath>

#include "Kestrune.h"
#include "Kestrune_DrawContext.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_GameState.h"
#include "Kestrune_Level.h"
#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectBall.h"
#include "Objects/Kestrune_ObjectDef.h"
#include "Objects/Kestrune_ObjectShapes.h"

namespace
{
constexpr Color32 kWhite = 0xFFFFFFFFu;
const char* const kStepArtKeys[kArchStepArt] = {"gfx_0", "gfx_1", "gfx_2"};
// Paired by index with kStepArtKeys, so both lists must keep the same order and length.
const char* const kStepArtOldKeys[kArchStepArt] = {"gfx0", "gfx1", "gfx2"};

constexpr float kArchMaxSensorSide = 32768.0f;

// An area Box2D can hold as one box.
bool HasArea(const CFloatRect& r)
{
  // The strict comparisons turn down empty and inverted areas. A side of exactly 32768 fails too,
  // and the left and top edges must lie within 524288 (32768 * 16) of zero.
  return r.right > r.left && r.bottom > r.top && r.right - r.left < kArchMaxSensorSide &&
         r.bottom - r.top < kArchMaxSensorSide && std::fabs(r.left) < kArchMaxSensorSide * 16.0f &&
         std::fabs(r.top) < kArchMaxSensorSide * 16.0f;
}
} // namespace

// ---------------------------------------------------------------------------
// arch

void CObject_Arch::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  // The old spellings are handled before the Prop calls, which ask for the new key names alone.
  CopyOldKey(s, "needcharge", "need_charge");
  CopyOldKey(s, "maxcounter", "max_counter");
  CopyOldKey(s, "gfxfull", "gfx_full");
  for (int i = 0; i < kArchStepArt; ++i)
    CopyOldKey(s, kStepArtOldKeys[i], kStepArtKeys[i]);
  PropIntBool(s, "need_charge", &m_iNeedCharge);
  // A maximum of 0 makes an arch that is full from the start: BeginContact returns at once and
  // Draw shows the full art.
  PropInt(s, "max_counter", &m_iMaxCounter, 3);
  // A negative maximum would count the counter below zero with "make_full".
  m_iMaxCounter = std::max(m_iMaxCounter, 0);
  PropGfxItem(s, "gfx_full", &m_FullArt, nullptr);
  for (int i = 0; i < kArchStepArt; ++i)
    PropGfxItem(s, kStepArtKeys[i], &m_aStepArt[i], nullptr);
}

// Uses the full art's area when HasArea accepts it, else a square centred on the object's
// position, so Create gets a usable box even without art.
CFloatRect CObject_Arch::GetSensorRect() const
{
  if (HasArea(m_FullArt.m_Area))
    return m_FullArt.m_Area;
  const float x = static_cast<float>(m_iX);
  const float y = static_cast<float>(m_iY);
  return CFloatRect{x - kArchDefaultSensorHalf, y - kArchDefaultSensorHalf, x + kArchDefaultSensorHalf,
                    y + kArchDefaultSensorHalf};
}

void CObject_Arch::Create()
{
  // The count restarts even when no body is made below.
  m_iCounter = 0;
  // Without a body of its own no pass would ever be reported: a sensor
  // over the full art that only balls meet.
  b2World* world = m_pLevel ? m_pLevel->m_pWorld.get() : nullptr;
  if (!world || m_pBody)
    return;
  CBox2DParams params;
  params.m_iBodyType = b2_staticBody;
  params.m_bSensor = true;
  m_pBody = CreateBoxBody(world, GetSensorRect(), params);
  SetBodyFilter(m_pBody, kTriggerCategoryBits, kTriggerMaskBits);
}

void CObject_Arch::BeginContact(CObject* other, b2Contact* contact)
{
  // A full arch returns before the charge is looked at, so passing through it costs the ball
  // nothing.
  if (m_iCounter >= m_iMaxCounter)
    return;
  if (m_iNeedCharge)
  {
    CGameState& state = GetGameState();
    if (!state.m_bBallCharged)
      return;
    state.m_bBallCharged = false;
  }
  ++m_iCounter;
  // Reached only while the arch was not yet full, so with a maximum of 3 the third counted pass
  // fires the output and a fourth does not.
  if (m_iCounter == m_iMaxCounter)
    FireOutput("onfull", reinterpret_cast<uint64_t>(contact), 0, other);
}

void CObject_Arch::PreSolve(CObject*, b2Contact* contact, const b2Manifold*)
{
  // Box2D enables a contact again on each step, so it has to be disabled in every PreSolve. Sensor
  // fixtures get no such call; this matters for a solid body that Create found already in place.
  if (contact)
    contact->SetEnabled(false);
}

void CObject_Arch::InputMakeFull(uint64_t data1, uint64_t data2, CObject* origin)
{
  // Needs no charge and does not check for a full arch, so every call fires the output again.
  m_iCounter = m_iMaxCounter;
  FireOutput("onfull", data1, data2, origin);
}

void CObject_Arch::Draw(const CDrawContext& context)
{
  std::vector<CImageD3D*>* scratch = context.m_plScratchImages;
  if (!scratch)
    return;
  if (m_iCounter == m_iMaxCounter)
    m_FullArt.Draw(*scratch, DrawMode_Alpha, kWhite);
  // Step images add up over the full art: a count of 2 draws the first two, and counts above
  // kArchStepArt add no more.
  for (int i = 0; i < kArchStepArt && i < m_iCounter; ++i)
  {
    if (m_aStepArt[i].m_spImage)
      m_aStepArt[i].Draw(*scratch, DrawMode_Alpha, kWhite);
  }
  if (context.m_iViewMode == 2 || context.m_iViewMode == 3)
    CObject::Draw(context);
}

// ---------------------------------------------------------------------------
// teleport_destination

void CObject_Teleporter_Destination::Serialize(CSerializer& s)
{
  CObject::Serialize(s);
  CopyOldKey(s, "resetspeed", "reset_speed");
  PropBool(s, "reset_speed", &m_bResetSpeed, false);
}

void CObject_Teleporter_Destination::InputTeleport(uint64_t data1, uint64_t, CObject*)
{
  // Stays null without a level, so the test below stops before it reads m_pLevel.
  CObject* main = m_pLevel ? m_pLevel->m_pMainBall : nullptr;
  // A ball is only ever moved within a running level that has it.
  if (!main || main->m_iKind != ObjectKind_Ball || !m_pLevel->IsRunning())
  {
    CKestrune::ShowError("Tried to teleport ball in inactive level '%s'", m_pLevel ? m_pLevel->m_sName.c_str() : "");
    return;
  }
  CObject_Ball& ball = static_cast<CObject_Ball&>(*main);
  // Velocity and angle are read before Teleport, so the motion put back afterwards is the one the
  // ball arrived with.
  b2Vec2 velocity(0.0f, 0.0f);
  float angle = 0.0f;
  if (ball.m_pBody)
  {
    velocity = ball.m_pBody->GetLinearVelocity();
    angle = ball.m_pBody->GetAngle();
  }
  ball.Teleport(CVector2{static_cast<float>(m_iX), static_cast<float>(m_iY)}, angle);
  if (!m_bResetSpeed && ball.m_pBody)
  {
    if (velocity.x != 0.0f || velocity.y != 0.0f)
      ball.m_pBody->SetAwake(true);
    // Only the linear velocity is carried over; the spin is cleared on the next line.
    ball.m_pBody->SetLinearVelocity(velocity);
    ball.m_pBody->SetAngularVelocity(0.0f);
  }
  // The ball becomes the origin in place of the caller's, and the second data word is dropped.
  FireOutput("onteleport", data1, 0, &ball);
}

// ---------------------------------------------------------------------------
// Descriptions

void DescribeArch(CObjectDef& def)
{
  def.m_lOutputs.push_back(MakeNameEntry("onfull"));
  def.AddInputWithArgs("make_full", static_cast<ObjectArgHandler>(&CObject_Arch::InputMakeFull), 0);
  def.AddInput("reset", static_cast<ObjectPlainHandler>(&CObject_Arch::InputReset), 0);
  // Lets impulses that still use the old spelling reach the same input.
  def.m_lInputNames.push_back(MakeNameAlias("makefull", "make_full"));
}

void DescribeTeleporterDestination(CObjectDef& def)
{
  // Must match the name InputTeleport passes to FireOutput.
  def.m_lOutputs.push_back(MakeNameEntry("onteleport"));
  def.AddInputWithArgs("teleport", static_cast<ObjectArgHandler>(&CObject_Teleporter_Destination::InputTeleport), 1);
}
