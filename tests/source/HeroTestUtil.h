#pragma once
// The hero with the actions of his main animation but no other resource,
// for tests of what the game asks of him.

#include <memory>
#include <utility>

#include "Kestrune_Bo.h"
#include "Vantro/Extras/ResourceAnimObject.h"

// Every action of the hero's table (the repeated name once), 30 frames
// long, and his layers and bones by name, without keys.
inline std::shared_ptr<CAnimObject2DRef> MakeHeroActionsAnim()
{
  auto anim = std::make_shared<CAnimObject2DRef>();
  anim->CResourceBase::m_sName = "bo/bo_flexibend/main_flex";
  anim->m_iLoadState = kResourceLoaded;
  for (const char* name : CKestrune_Bo::kBoneNames)
  {
    CAnimBone bone;
    bone.m_sName = name;
    anim->m_lBones.push_back(bone);
  }
  for (const char* name : CKestrune_Bo::kLayerNames)
  {
    CAnimLayer layer;
    layer.m_sName = name;
    anim->m_lLayers.push_back(std::move(layer));
  }
  for (int i = 0; i < CKestrune_Bo::kActionCount; ++i)
  {
    if (i == CKestrune_Bo::Action_TelescopeExit)
      continue;
    CAnimAction action;
    action.m_sName = CKestrune_Bo::kActionNames[i];
    action.m_iLength = 30;
    anim->m_lActions.push_back(action);
  }
  return anim;
}

inline void GiveHeroActions(CKestrune_Bo& hero)
{
  hero.m_spMainAnim = MakeHeroActionsAnim();
  hero.LookUpIndices();
}
