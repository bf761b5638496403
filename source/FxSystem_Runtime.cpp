// The effect runtime: emitter states, emission, fixed-step simulation, the
// curves and the instance that plays an effect.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <climits>
#include <cstring>

#include "FxSystem.h"
#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_Level.h"
#include "Kestrune_SoundHandler.h"
#include "Objects/Kestrune_Object.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/Utils.h"

namespace
{
constexpr float kPi = 3.14159265f;
constexpr float kTwoPi = 6.28318531f;
constexpr int32_t kSeedFactor = 104729;

// Half away from zero, in 64 bits; 0 outside them (values a file can ask for).
int64_t Round64(double value)
{
  // Written as a negated range test so that NaN, which fails both comparisons, also returns 0
  // instead of reaching the cast, where it would be undefined.
  if (!(value > -9.2e18 && value < 9.2e18))
    return 0;
  return static_cast<int64_t>(value < 0.0 ? value - 0.5 : value + 0.5);
}

// Held inside 64 bits: a file's lifetime and scatter may each come near them.
int64_t AddSaturated(int64_t a, int64_t b)
{
  int64_t sum;
  // An addition overflows only when both operands have the same sign, so the sign of b alone tells
  // which limit was passed.
  if (__builtin_add_overflow(a, b, &sum))
    return b > 0 ? INT64_MAX : INT64_MIN;
  return sum;
}

int64_t SubtractSaturated(int64_t a, int64_t b)
{
  int64_t difference;
  // Subtracting a negative b can only overflow upward and a positive b only downward, hence the
  // test is the reverse of the one in AddSaturated.
  if (__builtin_sub_overflow(a, b, &difference))
    return b < 0 ? INT64_MAX : INT64_MIN;
  return difference;
}

// Pre-roll beyond a minute of frames is played as a minute.
constexpr int32_t kMaxPreRollFrames = 3600;

int32_t ClampFrames(int64_t frames)
{
  return static_cast<int32_t>(std::clamp<int64_t>(frames, INT32_MIN, INT32_MAX));
}

// Signed overflow is undefined in C++, so the random counters are multiplied and added as
// unsigned, where wrapping is well defined, and then cast back.
int32_t WrapMul(int32_t a, int32_t b)
{
  return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}

int32_t WrapAdd(int32_t a, int32_t b)
{
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Truncated toward zero, and kept inside 64 bits.
int64_t Trunc64(float value)
{
  if (!(value > -9.2e18f && value < 9.2e18f))
    return 0;
  return static_cast<int64_t>(value);
}
} // namespace

// Time is fixed point: whole 60 Hz frames in the upper 32 bits, the fraction of a frame in the
// lower 32. The two halves are scaled separately, so 90 frames and no fraction give 1.5 seconds.
// The whole part is read as signed, which lets times before an emitter's start come out negative.
float FxSeconds(int64_t time)
{
  return static_cast<float>(static_cast<int32_t>(static_cast<uint64_t>(time) >> 32)) * 0.016666668f +
         static_cast<float>(static_cast<uint32_t>(time)) * 3.880511e-12f;
}

// Steps the counter first and reads the table second, so a stream's starting value is itself not
// drawn. The unsigned cast makes negative counters index correctly, and the mask only works while
// kNoiseTableSize is a power of two. The number and order of draws decide every later value of a
// stream.
float FxDraw(int32_t& counter, int32_t step)
{
  counter = WrapAdd(counter, step);
  return g_afNoiseTable[static_cast<uint32_t>(counter) & (kNoiseTableSize - 1)];
}

// ---------------------------------------------------------------------------
// Curves

int32_t GetCurvePointCount(int32_t curve)
{
  // The range tests rely on the curve constants being declared in order, with the two-point and
  // three-point kinds each in one block. A curve value outside both ranges counts as a single
  // point.
  if (curve >= kFxCurveLinear2 && curve <= kFxCurveEaseInOut)
    return 2;
  if (curve >= kFxCurveLinear3 && curve <= kFxCurvePlateau80)
    return 3;
  return 1;
}

// ---------------------------------------------------------------------------
// Emitter state

void CFxEmitterState::Init(int32_t seed)
{
  // Emission, rendering and processes each get a counter of their own, so drawing more values in
  // one does not disturb the others. The same seed restarts the same three streams.
  m_iSeed = seed;
  m_iCounterEmit = WrapMul(seed, kSeedFactor);
  m_iCounterRender = WrapMul(WrapAdd(seed, 1), kSeedFactor);
  m_iCounterProcess = WrapMul(WrapAdd(seed, 2), kSeedFactor);
  // The buffer stays: an effect restarted at the same size allocates nothing.
  m_lRing.clear();
  // The ring has no slots after this, so InitState must follow before the state can emit. Until
  // then LiveCount returns 0 and Advance does nothing.
  m_iTail = m_iHead = 0;
  m_iStartFrame = 0;
  m_iLastTime = 0;
  m_iRetired = 0;
  m_bOverflowReported = false;
}

int32_t CFxEmitterState::LiveCount() const
{
  const int32_t size = static_cast<int32_t>(m_lRing.size());
  if (size == 0)
    return 0;
  // Live particles run from the tail up to, but not including, the head. When the head has wrapped
  // the difference is negative: with 10 slots, tail 8 and head 3 it is -5, and adding the size
  // gives 5.
  const int32_t live = m_iHead - m_iTail;
  return live < 0 ? live + size : live;
}

// ---------------------------------------------------------------------------
// Emitters

int64_t CFx_EmitBase::GetMaxLife() const
{
  // The longest life any particle can draw, in fixed-point time: 120 frames with a spread of 0.25
  // give 150 frames. Capacity, retirement and end time all build on it, so they change together.
  const float spread = 1.0f + m_fParticleDurationRng;
  return Round64(static_cast<double>(FxFrames(m_iParticleDuration)) * static_cast<double>(spread));
}

// Sizes the ring for the most particles expected at once. A oneshot needs its count plus the slot
// that stays empty. Otherwise it is the rate times the longest stay, capped by the emission time:
// 20 per second with 90 frames of life and 30 of scatter is 2 seconds, so 40 + 8 = 48 slots. With
// an emit duration of 60 frames it is 20 + 8 = 28.
int32_t CFx_EmitBase::GetCapacity() const
{
  double capacity;
  if (m_iEmitType == kOneshot)
    capacity = std::trunc(static_cast<double>(m_fEmitRate)) + 1.0;
  else
  {
    int64_t most = AddSaturated(GetMaxLife(), FxFrames(m_iTimeScatter));
    if (m_iEmitDuration != 0 && most > FxFrames(m_iEmitDuration))
      most = FxFrames(m_iEmitDuration);
    capacity = std::trunc(static_cast<double>(FxSeconds(most) * m_fEmitRate)) + 8.0;
  }
  // A hand-written file may ask for any count: the ring stays within bounds.
  if (!(capacity >= 1.0))
    return 1;
  return capacity > kFxMaxRingParticles ? kFxMaxRingParticles : static_cast<int32_t>(capacity);
}

void CFx_EmitBase::LoadRenderImages(CKestrune_ResourceHandler* handler)
{
  int32_t count = 0;
  for (const std::shared_ptr<CFx_RenderBase>& render : m_lRenders)
  {
    render->LoadImages(handler);
    count += render->GetRandomCount();
  }
  // Draw reads this sum to place its random counter, possibly on another thread, so the access is
  // atomic. Relaxed order is enough because no other data is published through it.
  std::atomic_ref<int32_t>(m_iRenderRandomCount).store(count, std::memory_order_relaxed);
}

void CFx_EmitBase::InitState(CFxEmitterState& state) const
{
  // Resets every slot to a default particle and reuses the vector's memory when it is large
  // enough. Call it after Init, which empties the ring.
  state.m_lRing.assign(static_cast<size_t>(GetCapacity()), CFxParticle());
  // Levels loading side by side set up instances of one shared emitter
  // while the main thread draws it: its renders are only read here, and
  // the count is written only when a hand-built or edited emitter's
  // renders changed it.
  int32_t count = 0;
  for (const std::shared_ptr<CFx_RenderBase>& render : m_lRenders)
    count += render->GetRandomCount();
  // The method is const because the emitter is shared between instances, but atomic_ref needs a
  // non-const object, hence the cast.
  std::atomic_ref<int32_t> stored(const_cast<int32_t&>(m_iRenderRandomCount));
  if (stored.load(std::memory_order_relaxed) != count)
    stored.store(count, std::memory_order_relaxed);
}

// Returns the number of frames from start until the last particle can be gone, or -1 for an effect
// without an end. A continuous emitter with 60 frames of emission, 30 of scatter and 90 of life
// ends at 180. The sum is made in 64 bits and clamped, so large values cannot wrap.
int32_t CFx_EmitBase::GetEndTime() const
{
  const int64_t life = GetMaxLife();
  const double fraction = static_cast<double>(static_cast<uint32_t>(life)) / 4294967296.0;
  // Rounds a partial frame up: a life of 150.5 frames counts as 151, exactly 150 stays 150. A
  // fraction below about a millionth of a frame is dropped.
  const int64_t frames = static_cast<int64_t>(FxWholeFrames(life)) + static_cast<int64_t>(fraction + 0.999999);
  if (m_iEmitType == kContinuous)
    return m_iEmitDuration == 0 ? -1 : ClampFrames(int64_t(m_iEmitDuration) + m_iTimeScatter + frames);
  return m_iParticleDuration == 0 ? -1 : ClampFrames(int64_t(m_iTimeScatter) + frames);
}

void CFx_EmitBase::PreRoll(CFxEmitterState& state, const FxTransform& transform, int64_t time, bool stop) const
{
  // A last time of 0 marks a state fresh from Init. Once it is set, later calls return here, so
  // this can be called before every Advance.
  if (state.m_iLastTime != 0)
    return;
  if (m_iPreRoll != 0)
  {
    const int64_t preRoll = std::clamp(m_iPreRoll, -kMaxPreRollFrames, kMaxPreRollFrames);
    // With start frame 1000 and a pre-roll of 60, the clock is set to frame 940 and Advance plays
    // frames 941 to 1000 one by one. Single-frame steps keep Advance from skipping time. A
    // negative pre-roll leaves the loop without a pass.
    const int64_t first = static_cast<int64_t>(state.m_iStartFrame) - preRoll;
    state.m_iLastTime = first * kFxFrame;
    for (int64_t frame = first + 1; frame <= state.m_iStartFrame; ++frame)
      Advance(transform, frame * kFxFrame, state, stop);
  }
  const int32_t end = GetEndTime();
  // Normally the clock starts at the start frame, so the next Advance plays on from there. If the
  // effect is already over at its first update, the clock is put at the current time instead and
  // Advance finds nothing to do, so a late draw does not emit stale particles.
  if (end == -1 || static_cast<int64_t>(FxWholeFrames(time)) - state.m_iStartFrame < end)
    state.m_iLastTime = FxFrames(state.m_iStartFrame);
  else
    state.m_iLastTime = time;
}

// Moves a state forward to the given time and returns how many particles were born. The order
// matters: retiring first frees slots for Emit, new particles then take part in Simulate, and
// m_iLastTime changes last because both read it as the start of the interval.
int32_t CFx_EmitBase::Advance(const FxTransform& transform, int64_t time, CFxEmitterState& state, bool stop) const
{
  const int32_t size = static_cast<int32_t>(state.m_lRing.size());
  if (size == 0)
    return 0;
  // After a gap longer than a frame, a continuous emitter skips time instead of simulating it. For
  // 5.5 frames n is 5, the shift is 4 and 1.5 frames remain to be played. Last time, start frame
  // and all births move by the same amount, so ages and the emission count carry on as if the
  // effect had been paused.
  if (m_iEmitType == kContinuous && time - state.m_iLastTime > kFxFrame)
  {
    const int64_t n = (time - state.m_iLastTime) >> 32;
    const int64_t shift = (n - 1) * kFxFrame;
    state.m_iLastTime += shift;
    state.m_iStartFrame += static_cast<int32_t>(n - 1);
    for (int32_t i = state.m_iTail; i != state.m_iHead; i = i + 1 == size ? 0 : i + 1)
      state.m_lRing[static_cast<size_t>(i)].m_iBirth += shift;
  }
  // Drawing twice at the same time, or at an earlier one, leaves the state unchanged.
  if (time <= state.m_iLastTime)
    return 0;
  if (m_iParticleDuration != 0)
  {
    // Only the tail is tested, so an expired particle behind a younger one waits its turn. A
    // particle can therefore outstay its own life in the ring. With a particle duration of 0 none
    // are retired by age.
    const int64_t limit = SubtractSaturated(time, AddSaturated(GetMaxLife(), FxFrames(m_iTimeScatter)));
    while (state.m_iTail != state.m_iHead && state.m_lRing[static_cast<size_t>(state.m_iTail)].m_iBirth <= limit)
    {
      state.m_iTail = state.m_iTail + 1 == size ? 0 : state.m_iTail + 1;
      ++state.m_iRetired;
    }
  }
  // Stopping ends births only; particles already alive keep moving until they are retired.
  const int32_t emitted = stop ? 0 : Emit(time, state);
  Simulate(transform, time, state);
  state.m_iLastTime = time;
  return emitted;
}

int32_t CFx_EmitBase::Emit(int64_t time, CFxEmitterState& state) const
{
  int64_t n = 0;
  int64_t birth = 0, step = 0;
  const int64_t start = FxFrames(state.m_iStartFrame);
  if (m_iEmitType == kContinuous)
  {
    int64_t a = state.m_iLastTime - start, b = time - start;
    if (m_iEmitDuration != 0)
    {
      const int64_t duration = FxFrames(m_iEmitDuration);
      a = std::min(a, duration);
      b = std::min(b, duration);
    }
    const double rate = static_cast<double>(m_fEmitRate);
    // Counts all particles due since the start, and emission is the difference of two such counts,
    // so fractions are never lost between frames. At 90 per second the first frame has 1.5 due and
    // emits 1, the second has 3 due and emits 2.
    auto due = [rate](int64_t t) { return Trunc64(FxSeconds(Round64(static_cast<double>(t) * rate))); };
    const int64_t dueA = due(a);
    n = due(b) - dueA;
    if (n > 0)
    {
      const float interval = (1.0f / m_fEmitRate) * (60.0f * 4294967296.0f);
      // Births are spaced evenly inside the interval instead of all falling on the frame. At 90
      // per second the spacing is two thirds of a frame, so the two particles of the second frame
      // are born at about 1.33 and 2.0 frames after the start.
      birth = Trunc64(static_cast<float>(dueA + 1) * interval) + start;
      step = Trunc64(interval);
    }
  }
  else if (FxWholeFrames(state.m_iLastTime) == state.m_iStartFrame && state.IsEmpty())
  {
    n = Trunc64(std::trunc(m_fEmitRate));
    birth = start;
  }
  if (n <= 0)
    return 0;
  // No write leaves the ring: at most its free slots (one always stays
  // empty, so a full ring is told from an empty one); the first surplus of
  // a state is reported.
  const int32_t size = static_cast<int32_t>(state.m_lRing.size());
  const int32_t free = size - 1 - state.LiveCount();
  if (n > free)
  {
    if (!state.m_bOverflowReported)
    {
      state.m_bOverflowReported = true;
      LogPrintF("WARNING: an effect emitter's ring of %i particles is full; %lld particles dropped", true, size,
                static_cast<long long>(n - free));
    }
    n = free;
  }
  if (n <= 0)
    return 0;
  const int32_t count = static_cast<int32_t>(n);
  const int32_t first = state.m_iHead;
  // The new particles may pass the end of the ring and are then written in two runs. With 48
  // slots, head 45 and 5 particles, 3 go to slots 45 to 47 and 2 to slots 0 and 1, and the head
  // becomes 2.
  const int32_t firstRun = std::min(count, size - first);
  state.m_iHead = (first + count) % size;
  const int32_t runs[2][2] = {{first, firstRun}, {0, count - firstRun}};
  for (const auto& run : runs)
  {
    if (run[1] <= 0)
      continue;
    CFxParticle* particles = state.m_lRing.data() + run[0];
    // Positions come first because EmitPositions leaves a unit direction in the velocity, which
    // InitParticle then scales by the speed. Both draw from the same counter, so reordering them
    // would also change every random value.
    EmitPositions(particles, run[1], state.m_iCounterEmit);
    for (int32_t i = 0; i < run[1]; ++i)
    {
      InitParticle(particles[i], birth, state.m_iCounterEmit);
      birth += step;
    }
  }
  return count;
}

void CFx_EmitBase::InitParticle(CFxParticle& p, int64_t birth, int32_t& counter) const
{
  // Drawn even when random rotation is off, so switching it does not shift the draws that follow.
  const float turn = FxDraw(counter, 1);
  p.m_fRotation = m_bRandomRotation ? turn * kTwoPi : 0.0f;
  float g = FxDraw(counter, 1);
  p.m_fAngularVelocity = m_fAngularVelocity + m_fAngularVelocityRng * (2.0f * g - 1.0f);
  g = FxDraw(counter, 1);
  // The term 2g - 1 turns a draw from 0..1 into -1..1. With speed 100, a spread of 0.2 and a draw
  // of 0.75 the result is 100 * (1 + 0.2 * 0.5) = 110.
  const float speed = m_fParticleSpeed * (1.0f + m_fParticleSpeedRng * (2.0f * g - 1.0f));
  p.m_fVX *= speed;
  p.m_fVY *= speed;
  g = FxDraw(counter, 1);
  p.m_iBirth = birth + Round64(static_cast<double>(g) * static_cast<double>(FxFrames(m_iTimeScatter)));
}

void CFx_EmitBase::Simulate(const FxTransform& transform, int64_t time, CFxEmitterState& state) const
{
  const int32_t size = static_cast<int32_t>(state.m_lRing.size());
  const int64_t start = FxFrames(state.m_iStartFrame);
  const int64_t steps = m_iStepsPerSecond;
  // Numbers the fixed steps from the emitter's start, so how many run depends on elapsed time and
  // not on how often Advance is called. At 30 steps per second frame 1 is still step 0 and frame 2
  // is step 1, so a step runs every second frame. The product is unsigned to make overflow
  // defined.
  auto index = [&](int64_t t) { return Trunc64(FxSeconds(static_cast<int64_t>(static_cast<uint64_t>(steps) *
                                                                              static_cast<uint64_t>(t - start)))); };
  const float dt = 1.0f / static_cast<float>(m_iStepsPerSecond);
  const int64_t last = index(time);
  int64_t i = index(state.m_iLastTime);
  if (i >= last)
    return;
  // A leading acceleration (gravity, as most effects have) is taken in the
  // motion loop: it reads and writes each particle alone, so one pass gives
  // what two would.
  const CFx_Process_Acceleration* gravity = m_lProcesses.empty() ? nullptr : m_lProcesses.front()->AsAcceleration();
  const CFx_Process_Acceleration::CStep step = gravity ? gravity->GetStep(transform, dt) : CFx_Process_Acceleration::CStep();
  // The acceleration taken into the motion loop must not be applied again below. Only the first
  // process can be merged, because a later one has to see the results of those before it.
  const size_t firstProcess = gravity ? 1 : 0;
  auto move = [dt](CFxParticle* run, int32_t count) {
    for (CFxParticle* p = run; p != run + count; ++p)
    {
      p->m_fX += p->m_fVX * dt;
      p->m_fY += p->m_fVY * dt;
      p->m_fRotation += p->m_fAngularVelocity * dt;
    }
  };
  // The step by value: the particles' stores could alias its floats.
  auto moveAndAccelerate = [dt, step](CFxParticle* run, int32_t count) {
    for (CFxParticle* p = run; p != run + count; ++p)
    {
      // The position uses the velocity from before this step's acceleration; swapping the two
      // would change every trajectory.
      p->m_fX += p->m_fVX * dt;
      p->m_fY += p->m_fVY * dt;
      p->m_fRotation += p->m_fAngularVelocity * dt;
      CFx_Process_Acceleration::Accelerate(*p, step);
    }
  };
  for (; i < last; ++i)
  {
    if (state.IsEmpty())
      break;
    // The live particles lie in one run, or in two when the head has wrapped: tail to the end of
    // the buffer, then slot 0 to the head. Processes are handed each run as a plain array and need
    // not know about the ring.
    const bool wraps = state.m_iHead < state.m_iTail;
    CFxParticle* runA = state.m_lRing.data() + state.m_iTail;
    const int32_t countA = wraps ? size - state.m_iTail : state.m_iHead - state.m_iTail;
    CFxParticle* runB = state.m_lRing.data();
    const int32_t countB = wraps ? state.m_iHead : 0;
    if (gravity)
    {
      moveAndAccelerate(runA, countA);
      moveAndAccelerate(runB, countB);
    }
    else
    {
      move(runA, countA);
      move(runB, countB);
    }
    for (size_t k = firstProcess; k < m_lProcesses.size(); ++k)
    {
      const CFx_ProcessBase& process = *m_lProcesses[k];
      process.Apply(runA, countA, *this, state, transform, dt);
      if (countB > 0)
        process.Apply(runB, countB, *this, state, transform, dt);
    }
  }
}

void CFx_EmitBase::Draw(std::vector<CImageD3D*>& images, const FxTransform& transform, int64_t time,
                        CFxEmitterState& state, bool flip) const
{
  if (state.IsEmpty())
    return;
  const int32_t size = static_cast<int32_t>(state.m_lRing.size());
  const float s = FxSeconds(static_cast<int64_t>(static_cast<uint64_t>(m_iStepsPerSecond) *
                                                 static_cast<uint64_t>(time - FxFrames(state.m_iStartFrame))));
  CFxDrawArgs args;
  args.m_plImages = &images;
  args.m_pEmitter = this;
  args.m_pState = &state;
  args.m_Transform = transform;
  args.m_iTime = time;
  // The time in seconds since the last whole simulation step, for renders to place particles
  // between steps. At 30 steps per second and frame 3, s is 1.5, which leaves 0.5 / 30, or about
  // 0.0167 seconds.
  args.m_fFraction = (s - std::trunc(s)) / static_cast<float>(m_iStepsPerSecond);
  args.m_bFlip = flip;
  // The counter is computed afresh for each draw instead of running on, so repeated draws of one
  // state begin at the same value. It moves only when particles retire: with a random count of 2
  // and 3 retired it stands 7 * 2 * 3 = 42 past its start.
  state.m_iCounterRender = WrapAdd(WrapMul(WrapAdd(state.m_iSeed, 1), kSeedFactor),
                                   WrapMul(7 * std::atomic_ref<int32_t>(const_cast<int32_t&>(m_iRenderRandomCount))
                                                   .load(std::memory_order_relaxed),
                                           state.m_iRetired));
  const bool wraps = state.m_iHead < state.m_iTail;
  for (const std::shared_ptr<CFx_RenderBase>& render : m_lRenders)
  {
    render->Draw(args, state.m_lRing.data() + state.m_iTail, wraps ? size - state.m_iTail : state.m_iHead - state.m_iTail);
    if (wraps && state.m_iHead != 0)
      render->Draw(args, state.m_lRing.data(), state.m_iHead);
  }
}

void CFx_EmitBase::Seek(const FxTransform& transform, CFxEmitterState& state, int32_t seed,
                        CKestrune_ResourceHandler* handler)
{
  // Both values are saved because Init sets them to zero.
  const int32_t start = state.m_iStartFrame;
  const int64_t target = state.m_iLastTime;
  state.Init(seed);
  LoadRenderImages(handler);
  InitState(state);
  state.m_iStartFrame = start;
  state.m_iLastTime = FxFrames(start);
  // Replays from the start frame in single frames, so the gap skipping in Advance stays out.
  // InitState has to run before this: on a ring without slots Advance returns without moving
  // m_iLastTime and the loop would not end. A target inside a frame is passed by less than one
  // frame.
  while (state.m_iLastTime < target)
    Advance(transform, state.m_iLastTime + kFxFrame, state, false);
}

// ---------------------------------------------------------------------------
// Shapes

void CFx_Emit_Point::EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const
{
  const float u = m_fDirectionRng, o = Offset();
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    float d;
    if (m_iEmitDirection == kDirectionForward)
    {
      // Discards one value so that both branches use two draws per particle and the stream stays
      // in step whichever direction mode is set.
      counter = WrapAdd(counter, 1);
      const float b = FxDraw(counter, 1);
      // The direction spread scales a full turn around the offset: 0 gives exactly the offset, 1
      // any direction. An angle of 0 becomes the velocity (0, -1).
      d = (b * kTwoPi - kPi) * u + o;
    }
    else
    {
      const float a = FxDraw(counter, 1);
      const float b = FxDraw(counter, 1);
      d = a * kTwoPi + (b * kTwoPi - kPi) * u + o;
    }
    p->m_fX = m_Pos.x;
    p->m_fY = m_Pos.y;
    p->m_fVX = std::sin(d);
    p->m_fVY = -std::cos(d);
  }
}

void CFx_Emit_Line::EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const
{
  const float u = m_fDirectionRng, o = Offset();
  // A quarter turn from the line's own angle, so particles leave across the line and not along it.
  const float base = AngleOfVector(m_Pos0.x - m_Pos1.x, m_Pos0.y - m_Pos1.y) - kPi * 0.5f;
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    const float f = FxDraw(counter, 1);
    p->m_fX = m_Pos0.x + (m_Pos1.x - m_Pos0.x) * f;
    p->m_fY = m_Pos0.y + (m_Pos1.y - m_Pos0.y) * f;
    float d;
    if (m_iEmitDirection == kDirectionForward)
    {
      counter = WrapAdd(counter, 1);
      const float b = FxDraw(counter, 1);
      d = (b * kTwoPi - kPi) * u + base + o;
    }
    else
    {
      // Picks one of the line's two sides: a draw below 0.5 truncates to 0 and adds half a turn,
      // one from 0.5 up adds nothing.
      const float side = static_cast<int32_t>(2.0f * FxDraw(counter, 1)) > 0 ? 0.0f : kPi;
      const float b = FxDraw(counter, 1);
      d = (b * kTwoPi - kPi) * u + base + o + side;
    }
    p->m_fVX = std::sin(d);
    p->m_fVY = -std::cos(d);
  }
}

void CFx_Emit_Circle::EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const
{
  const float u = m_fDirectionRng, o = Offset();
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    const float g = FxDraw(counter, 1);
    // The square root spreads particles evenly over the area; a plain factor would crowd them at
    // the centre. The small constant keeps the radius above zero, at no less than about 3 percent
    // of the full one.
    const float r = std::sqrt(g * 0.999f + 0.001f) * m_fRadius;
    const float theta = FxDraw(counter, 1) * kTwoPi;
    p->m_fX = m_Pos.x + std::sin(theta) * r;
    p->m_fY = m_Pos.y - std::cos(theta) * r;
    const float b = FxDraw(counter, 1);
    float d = (b * kTwoPi - kPi) * u + o;
    if (m_iEmitDirection != kDirectionForward)
      d += theta;
    p->m_fVX = std::sin(d);
    p->m_fVY = -std::cos(d);
  }
}

void CFx_Emit_Rectangle::EmitPositions(CFxParticle* run, int32_t count, int32_t& counter) const
{
  const float u = m_fDirectionRng;
  // Both integers hold millionths of a radian: 1570796 is about a quarter turn. They are converted
  // before adding, so the sum cannot overflow an integer.
  const float turn = (static_cast<float>(m_iDirectionOffset) + static_cast<float>(m_iAngle)) * 0.000001f;
  for (CFxParticle* p = run; p != run + count; ++p)
  {
    const float v = FxDraw(counter, 1);
    const float w = FxDraw(counter, 1);
    const float b = FxDraw(counter, 1);
    p->m_fX = m_Rect.left + (m_Rect.right - m_Rect.left) * w;
    p->m_fY = m_Rect.top + (m_Rect.bottom - m_Rect.top) * v;
    const float d = (b * kTwoPi - kPi) * u + turn;
    p->m_fVX = std::sin(d);
    p->m_fVY = -std::cos(d);
  }
}

// ---------------------------------------------------------------------------
// Instances

void CFxInstance::Init(CFxSystem* fx, uint32_t seed, CKestrune_ResourceHandler*)
{
  m_pFx = fx;
  m_uSeed = seed;
  m_uPlayingId = 0;
  m_bStop = false;
  m_iEndFrame = 0;
  // The reservation only holds while the instance plays the effect it was sized for.
  m_bReserved = m_bReserved && fx == m_pSizedFor;
  m_pSizedFor = fx;
  if (!fx)
  {
    m_lEmitters.clear();
    ReportAssert("FxSystem", 1936);
    return;
  }
  if (fx->m_lEmitters.empty())
    ReportAssert("FxSystem", 1942);
  // Resizing instead of clearing keeps the existing states and their ring buffers for reuse.
  m_lEmitters.resize(fx->m_lEmitters.size());
  bool warn = false;
  int32_t end = 0;
  for (size_t i = 0; i < m_lEmitters.size(); ++i)
  {
    CFx_EmitBase& emitter = *fx->m_lEmitters[i];
    // Each emitter gets the next seed, so emitters with the same settings do not produce identical
    // particles.
    m_lEmitters[i].Init(static_cast<int32_t>(seed + static_cast<uint32_t>(i)));
    emitter.InitState(m_lEmitters[i]);
    warn = warn || m_lEmitters[i].m_lRing.size() > static_cast<size_t>(kFxWarnParticles);
    const int32_t emitterEnd = emitter.GetEndTime();
    // One endless emitter makes the whole effect endless, and -1 then sticks: ends of 120, -1 and
    // 300 give -1, whereas 120 and 300 give 300.
    if (end != -1)
      end = emitterEnd == -1 ? -1 : std::max(end, emitterEnd);
  }
  if (warn)
    LogPrintF("WARNING: %s can output more than 680 particles in a single emitter", true, fx->m_sName.c_str());
  m_iEndFrame = end;
}

// Allocates the rings ahead of time, so a later Init with the same effect can reuse them. The
// seeds are placeholders that Init replaces, and m_pFx is not set here, so Init is still needed
// before playing.
void CFxInstance::SizeFor(const CFxSystem& fx)
{
  m_lEmitters.resize(fx.m_lEmitters.size());
  for (size_t i = 0; i < m_lEmitters.size(); ++i)
  {
    m_lEmitters[i].Init(static_cast<int32_t>(i));
    fx.m_lEmitters[i]->InitState(m_lEmitters[i]);
  }
  m_pSizedFor = &fx;
}

int32_t FxAliveAtOnce(const CFxSystem& fx, int32_t interval)
{
  int32_t end = 0;
  for (const std::shared_ptr<CFx_EmitBase>& emitter : fx.m_lEmitters)
  {
    const int32_t emitterEnd = emitter->GetEndTime();
    if (emitterEnd == -1)
      return 1;
    end = std::max(end, emitterEnd);
  }
  // Estimates how many instances overlap when one starts every interval frames: an end of 100 and
  // an interval of 30 give 3 + 2 = 5. An interval of 0 or less counts as 1, which avoids dividing
  // by zero.
  return end / std::max(interval, 1) + 2;
}

// Call after Init, which resets the start frames and the playing id. The particles themselves
// appear with the first UpdateAndDraw.
void CFxInstance::Start(int32_t frame, CObject* owner, bool playSound)
{
  if (owner && playSound && m_pFx && !m_pFx->m_sSoundEvent.empty())
    m_uPlayingId = owner->PostSoundEvent(m_pFx->m_sSoundEvent.c_str());
  for (CFxEmitterState& state : m_lEmitters)
    state.m_iStartFrame = frame;
  m_bStop = false;
}

void CFxInstance::StartShared(int32_t frame, CObject* owner)
{
  if (owner && owner->m_pLevel && m_pFx && !m_pFx->m_sSoundEvent.empty())
  {
    CKestrune_SoundHandler& sound = owner->m_pLevel->m_SoundHandler;
    const uint32_t id = AK::SoundEngine::GetIDFromString(m_pFx->m_sSoundEvent.c_str());
    // Differs from Start only in the sound, which goes through the level's handler by event id
    // instead of being posted by the owner directly.
    m_uPlayingId = sound.PostSharedEvent(owner, id);
  }
  for (CFxEmitterState& state : m_lEmitters)
    state.m_iStartFrame = frame;
  m_bStop = false;
}

void CFxInstance::UpdateAndDraw(std::vector<CImageD3D*>& images, const FxTransform& transform, int64_t time, bool flip)
{
  if (!m_pFx)
    return;
  // The effect's emitter list may differ in length from the states made by Init, so only pairs
  // that exist on both sides are played.
  const size_t count = std::min(m_lEmitters.size(), m_pFx->m_lEmitters.size());
  for (size_t i = 0; i < count && g_GameServices.m_bVideoFxSystem; ++i)
  {
    const CFx_EmitBase& emitter = *m_pFx->m_lEmitters[i];
    CFxEmitterState& state = m_lEmitters[i];
    emitter.PreRoll(state, transform, time, m_bStop);
    emitter.Advance(transform, time, state, m_bStop);
    emitter.Draw(images, transform, time, state, flip);
  }
}

bool CFxInstance::HasParticles() const
{
  for (const CFxEmitterState& state : m_lEmitters)
  {
    if (!state.IsEmpty())
      return true;
  }
  return false;
}

bool CFxInstance::IsLive(int32_t tick) const
{
  // Start gives all emitters the same frame, so the first one stands for the instance. A start
  // frame of 0 means not started.
  if (!m_pFx || m_lEmitters.empty() || m_lEmitters.front().m_iStartFrame == 0)
    return false;
  // A stopped endless effect would otherwise never end.
  if (m_bStop)
    return HasParticles();
  // Advance moves the start frame of a continuous emitter past skipped time, so when that emitter
  // is the first, the end moves later by the same amount.
  return m_iEndFrame == -1 || tick - m_lEmitters.front().m_iStartFrame < m_iEndFrame;
}
