#pragma once
// Benchmark support only. The recorder notes the passes of the game's frames
// as the context draws them: a pass is the draws and clears that go into one
// render target in a row; per pass its target, size, clears, draws, the
// pictures its draws sampled (each with its sampler and the samples its
// draws drew), and, as each pass waits for the GPU before the next, its wall
// and CPU time. The plain frame draws the same passes with plain OpenGL 3.3
// calls and nothing of the engine between them: targets of the same sizes,
// the same clears, and per picture full-screen quads drawing as many pixels
// as the draws that sampled it drew (whole quads, then a last one cut by a
// scissor to the rows left over; one simple shader sampling that picture
// with that sampler, or the plain frame's own target of the pass a picture
// was drawn in), then the swap. Both run on the attached thread.

#include <cstdint>
#include <string>
#include <vector>

class CGpuContext;
class CGpuTexture2D;

// A picture the draws of a pass sampled (the first a draw's shader samples).
struct CGpuFrameSource
{
  uint32_t m_uTexture = 0; // GL texture; 0 for draws that sample none
  uint32_t m_uSampler = 0; // GL sampler object
  // The earlier pass of the frame whose target the picture is; -1 none.
  int32_t m_iPass = -1;
  // Summed over the recorded frames.
  uint64_t m_uSamples = 0;
  int32_t m_iDraws = 0;
};

struct CGpuFramePass
{
  std::string m_sTarget;  // the target's debug name
  uint32_t m_uTexture = 0; // GL texture; 0 for the window
  bool m_bWindow = false;
  int32_t m_iWidth = 0, m_iHeight = 0;
  int32_t m_iClears = 0, m_iDraws = 0;
  // An earlier pass of the frame whose target the draws sample; -1 none.
  int32_t m_iSource = -1;
  // Summed over the recorded frames; the samples are those of the sources.
  uint64_t m_uSamples = 0;
  std::vector<CGpuFrameSource> m_lSources;
  double m_fWallSeconds = 0.0, m_fCpuSeconds = 0.0;
};

class CGpuFrameRecorder
{
public:
  CGpuFrameRecorder();
  ~CGpuFrameRecorder();
  CGpuFrameRecorder(const CGpuFrameRecorder&) = delete;
  CGpuFrameRecorder& operator=(const CGpuFrameRecorder&) = delete;

  // Records into the context's frames from now on; Stop lets it go.
  void Start(CGpuContext& context);
  void Stop();
  // Around one frame: the first frame gives the passes, later frames whose
  // passes go to the same targets in the same order add their figures.
  void BeginFrame();
  void EndFrame();
  // Drops the figures so far and keeps the passes to match: the first frame
  // recorded makes the driver's shader variants that count samples.
  void ClearFigures();

  // From the context: a draw or a clear into the target, and a texture a
  // draw samples with a sampler object (after the draw's Into).
  void Into(const CGpuTexture2D& target, bool clear);
  void Sampled(const CGpuTexture2D& texture, uint32_t sampler);

  const std::vector<CGpuFramePass>& GetPasses() const { return m_lPasses; }
  // Frames whose figures the passes hold, and those that drew other passes.
  int32_t GetFrames() const { return m_iFrames; }
  int32_t GetOtherFrames() const { return m_iOtherFrames; }
  // Wall and CPU time before the first pass of the frames (the game's update).
  double m_fLeadWallSeconds = 0.0, m_fLeadCpuSeconds = 0.0;

private:
  void ClosePass();
  // The pass's source of that picture, added when new.
  static int32_t SourceOf(CGpuFramePass& pass, uint32_t texture, uint32_t sampler, int32_t earlier);

  CGpuContext* m_pContext = nullptr;
  std::vector<CGpuFramePass> m_lPasses;
  int32_t m_iFrames = 0, m_iOtherFrames = 0;
  bool m_bInFrame = false, m_bFirst = true, m_bMatching = true;
  int32_t m_iCursor = -1;
  // One samples query per draw of the open pass, read when it closes.
  struct CPendingDraw
  {
    uint32_t m_uQuery = 0;
    int32_t m_iSource = -1;
  };
  std::vector<uint32_t> m_lQueries;
  std::vector<CPendingDraw> m_lPending;
  bool m_bQueryOpen = false;
  double m_fWallAt = 0.0, m_fCpuAt = 0.0;
  std::vector<CGpuFramePass> m_lFrame;
};

class CGpuPlainFrame
{
public:
  CGpuPlainFrame();
  ~CGpuPlainFrame();
  CGpuPlainFrame(const CGpuPlainFrame&) = delete;
  CGpuPlainFrame& operator=(const CGpuPlainFrame&) = delete;

  // Program, quad, picture and a target per game target; frames of the
  // recorded figures. False when GL refuses.
  bool Init(const std::vector<CGpuFramePass>& passes, int32_t frames);
  // The full-screen quads' worth of pixels a pass draws (2.5: two quads and half of one).
  double FillOf(size_t pass) const { return m_lFills[pass]; }
  // The GL texture a pass draws into; 0 for the window.
  uint32_t TargetOf(size_t pass) const { return m_lTextures[pass]; }
  // One frame, swapped. Timed: each pass waits for the GPU and adds its
  // wall and CPU time to the pass's figures. As the game's draws: each
  // picture's pixels in as many draws as the game's draws of it, bands of
  // rows (one over more than the target in whole quads and a band), which
  // tells what the game's number of draws costs the driver apart from its
  // pixels; timed, into figures of their own.
  void Draw(bool timed, bool asGamesDraws = false);
  const std::vector<double>& GetWallSeconds(bool asGamesDraws = false) const
  {
    return asGamesDraws ? m_lDrawsWallSeconds : m_lWallSeconds;
  }
  const std::vector<double>& GetCpuSeconds(bool asGamesDraws = false) const
  {
    return asGamesDraws ? m_lDrawsCpuSeconds : m_lCpuSeconds;
  }
  // The draw calls of the last frame drawn.
  int32_t GetDrawCalls() const { return m_iDrawCalls; }
  // Leaves GL to the layer again (its cached bindings marked unknown); the
  // callers above the layer reset their own caches.
  void End(CGpuContext& context);

private:
  // Per pass, per picture: what the quads sample and how many they draw.
  struct CGroup
  {
    uint32_t m_uTexture = 0, m_uSampler = 0;
    bool m_bGames = false; // the game's texture and sampler, not ours
    int32_t m_iQuads = 0, m_iRows = 0;
    int32_t m_iDraws = 1; // the game's draws of it, a frame
  };
  // The quads, then the band of rows, of one group or one band of it.
  void DrawRows(const CGpuFramePass& pass, int32_t quads, int32_t rows, int32_t top, bool call, bool& first);
  std::vector<CGpuFramePass> m_lPasses;
  std::vector<double> m_lFills;
  std::vector<std::vector<CGroup>> m_lGroups;
  std::vector<uint32_t> m_lTextures, m_lFramebuffers; // per pass; 0 for the window
  std::vector<uint32_t> m_lOwnTextures, m_lOwnFramebuffers;
  std::vector<double> m_lWallSeconds, m_lCpuSeconds, m_lDrawsWallSeconds, m_lDrawsCpuSeconds;
  int32_t m_iDrawCalls = 0;
  uint32_t m_uProgram = 0, m_uVertexArray = 0, m_uBuffer = 0, m_uPicture = 0, m_uSampler = 0;
  int32_t m_iTintLocation = -1;
  int32_t m_iSavedVertexArray = 0;
};
