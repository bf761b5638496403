#pragma once
// Small timed values of the running game: the 16.16 fixed fade, the eased
// approach of a value to its target, the keyed time-scale requests of slow
// motion with their camera zoom-in, and the use focus (the one usable object
// near the hero, with its highlight and prompt fades).

#include <cstdint>
#include <vector>

#include "Vantro/Matrix.h"
#include "Vantro/ValueText.h"

class CObject;
class CImageD3D;

// 1.0 in the 16.16 values of fades.
constexpr int32_t kFixedOne = 0x10000;

// A 16.16 value faded linearly over ticks: from the start value, reached
// target at the end tick, over the duration.
struct CFixedFade
{
  int32_t m_iEndTick = -1;
  int32_t m_iDuration = 0;
  int32_t m_iStartValue = 0;
  int32_t m_iTargetValue = 0;

  // Ticks of the duration gone by at the tick: the whole duration from the
  // end on, 0 up to its start.
  int32_t GetElapsed(int32_t now) const;
  // The value at the tick; the target without a duration. The product is
  // taken in 64 bits, so long fades over the full range stay exact.
  int32_t GetValue(int32_t now) const;
  // Fades from the value now toward the target over the ticks, unless the
  // fade already heads there and ends no later than that.
  void Restart(int32_t now, int32_t target, int32_t ticks);
  // Stands at the value: end -1, no duration.
  void Set(int32_t value);
  // Fades from the value now to 1.0 over the ticks, unless the fade already
  // heads there and ends no earlier than that; the tick it would end at.
  int32_t FadeIn(int32_t now, int32_t ticks);
  // The same toward the fraction (1.0 is full), rounded to 16.16.
  int32_t FadeTo(float target, int32_t now, int32_t ticks);
  // The same toward a 16.16 target.
  int32_t FadeToValue(int32_t target, int32_t now, int32_t ticks);
};

// Moves the value toward the target by the rate of the gap; within 0.01 by
// 0.001 steps that never pass it. The new value.
float ApproachValue(float& current, float target, float rate);

// Keyed time-scale requests; the smallest requested scale wins, and none of
// them lifts the target above 1.0.
class CSlowMotionControl
{
public:
  struct CRequest
  {
    float m_fScale = 0.0f;
    int32_t m_iKey = -1;
  };

  // The multiplier a zoom-in fades to (1.1).
  static constexpr int32_t kZoomInValue = 72090;
  static constexpr int32_t kZoomInTicks = 20;
  // The rate at which the current scale eases toward the target per tick.
  static constexpr float kApproachRate = 0.3f;

  // Files or updates the key's request. A request only ever lowers the
  // target; with apply-now the current scale follows at once. The zoom-in
  // fades the camera multiplier to 1.1 over 20 ticks, and nothing fades it
  // back before the next level reset.
  void Request(float scale, int32_t key, bool applyNow, bool zoomIn);
  // Withdraws the key's request and recomputes the target from the rest
  // (1.0 at most); false, changing nothing, when the key has none.
  bool Release(int32_t key, bool applyNow);
  // The request of the key, or null.
  CRequest* Find(int32_t key);
  // The smallest request, 1 without any (and never above 1).
  float GetRequestedScale() const;
  // One game tick: the current scale eases toward the target.
  void Step();
  // The camera's zoom multiplier now.
  float GetZoomMultiplier(int32_t now) const;
  // Scale and target 1.0, multiplier 1.0 at once, no requests.
  void Reset();

  float m_fCurrentScale = 1.0f;
  float m_fTargetScale = 1.0f;
  CFixedFade m_ZoomMultiplier{-1, 0, kFixedOne, kFixedOne};
  std::vector<CRequest> m_lRequests;
};

// An object's own use prompt, drawn with its fade (0 to 1) while it has the
// focus or fades out of it.
class CUsePromptDrawer
{
public:
  virtual ~CUsePromptDrawer() = default;
  virtual void DrawUsePrompt(std::vector<CImageD3D*>& targets, const CVector3& view, float fade) = 0;
};

// Which way the focused object may be used from.
enum EUseSide : int32_t
{
  UseSide_Any = 0,
  UseSide_Right = 1,
  UseSide_Left = 2,
  UseSide_Never = 3,
};

// The one usable object near the hero. The object that loses the focus
// fades out while the new one fades in; the highlight colour and the prompt
// read the two fades.
class CUseFocus
{
public:
  // The prompt kind that shows no use-button glyph.
  static constexpr int32_t kKindNoGlyph = 9;
  // Below this horizontal speed (pixels per second) a ball counts as still.
  static constexpr float kStillBallSpeed = 40.0f;

  // Nothing when the object already has the focus; else the holder so far
  // is cleared and the object takes the focus, the highlight and the prompt.
  void Set(CObject* object, int32_t kind, int32_t fadeInTicks, int32_t fadeOutTicks, int32_t sideRule);
  // Drops the focus from the object, or from whatever has it when null; an
  // object without the focus changes nothing. The fade-out starts from where
  // the fade-in had got to.
  void Clear(CObject* object);
  // Grey with the same alpha from the object's fade; 0 for other objects.
  Color32 GetHighlightColour(const CObject* object) const;
  // Whether the focused object can be used now (hero, ball, input and side
  // rule).
  bool CanUse() const;
  // Back to the empty state.
  void Reset();
  // The use-button glyph above the hero (or the ball) while the focus can be
  // used, and the prompts of the focused and the previously focused objects;
  // the previous one is released once its fade-out has ended.
  void DrawPrompt(std::vector<CImageD3D*>& targets, const CVector3& view, CObject* ball, CImageD3D* glyph);

  CObject* m_pFocus = nullptr;           // not owned
  CObject* m_pHighlight = nullptr;       // not owned
  CObject* m_pPreviousHighlight = nullptr;
  CObject* m_pPrompt = nullptr;
  CObject* m_pPreviousPrompt = nullptr;
  int32_t m_iKind = 0;
  int32_t m_iSideRule = UseSide_Any;
  CFixedFade m_FadeIn;
  int32_t m_iFadeOutTicks = 0;
  CFixedFade m_FadeOut;
  // The application's frame counter at the last use press.
  int32_t m_iUsePressFrame = 0;
};
