#pragma once
// Kind 142 "fx_system": a particle effect placed in a level, started,
// stopped and destroyed by impulses, optionally on a parallax layer. It
// plays through a scene object of its level's scene that follows it.

#include <cstdint>
#include <memory>
#include <string>

#include "Kestrune_Serializer.h"
#include "Objects/Kestrune_ObjectShapes.h"

class CObjectDef;
class CSceneObject_FxSystemInstanceFromObj;

constexpr int32_t ObjectKind_FxSystem = 142;

class CObject_FxSystem : public CObject_PosRot
{
public:
  static constexpr int32_t kDrawLayer = 13;

  CObject_FxSystem() { m_iKind = ObjectKind_FxSystem; }
  ~CObject_FxSystem() override;

  void Draw(const CDrawContext& context) override;
  void Serialize(CSerializer& serializer) override;
  void Create() override;
  // Room in the effect pool for its effect and a restarted one's.
  void OnLevelStart() override;
  void OnLevelActivate() override;
  void OnDestroy() override;
  int32_t GetLayerKey() const override;
  void OnEdited() override;

  // Inputs "start" and "stop".
  void Start();
  void Stop();

  // The running effect while it is still this object's; null otherwise.
  CSceneObject_FxSystemInstanceFromObj* GetRunning() const;

  CFxRef m_Fx; // "fx_system"
  bool m_bIgnoreSlowMotion = false;
  int32_t m_iAttachTo = -1;
  std::string m_sAttachBone;
  int32_t m_iScale = 100; // percent, at least 1
  float m_fParallax = 0.0f;
  bool m_bNoCulling = false;
  bool m_bExcludeFromExport = false;
  int32_t m_iDrawOrder = kDrawLayer;

  // The newest effect started; the pool may hand the object to another
  // owner once the scene lets it go, so it counts only while it names us.
  std::weak_ptr<CSceneObject_FxSystemInstanceFromObj> m_wpRunning;
  CObject* m_pFollow = nullptr; // not owned
  int32_t m_iBone = -1;

private:
  // Lets the running effect go: it no longer follows this object, and with
  // the flag it emits no more.
  void Detach(bool stop);
};

void DescribeFxSystem(CObjectDef& def);
