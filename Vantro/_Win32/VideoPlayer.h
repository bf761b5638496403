#pragma once
// Full-screen video playback: each player decodes one file into the two
// planes of NV12, a full-size 8-bit luma image and a half-size image of
// chroma pairs, and draws them with the caller's draw mode (a shader pair
// that turns luma and chroma into colour). The system advances every
// registered player by one frame per rendered frame, so a video plays at
// the game's frame rate whatever its own.
//
// Decoding goes through the video decoder layer into memory and the planes
// are uploaded as two images; there is no decoding straight into GPU
// textures here.

#include <cstdint>
#include <memory>
#include <vector>

#include "Vantro/App.h"
#include "Vantro/Platform/VideoDecoder.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/VertexBatch.h"

class CVideoPlayer
{
public:
  CVideoPlayer() = default;
  // Leaves the list of registered players.
  ~CVideoPlayer();
  CVideoPlayer(const CVideoPlayer&) = delete;
  CVideoPlayer& operator=(const CVideoPlayer&) = delete;

  // Opens "data/" + file name under the working folder and registers the
  // player. False (nothing registered) without video decoding or when the
  // file does not open as a video.
  bool Open(const char* fileName);
  // Takes the next frame: sets ended at the end of the stream (the last
  // frame stays), skips the frame silently when it cannot be read.
  void Update();
  // Draws the destination rectangle from the source rectangle (pixels of
  // the picture) with the parameters, the luma and chroma images taking
  // texture slots 0 and 1. Nothing before the first frame.
  void Draw(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
            const CDrawParams& params);
  // Back to a closed player: the reader and both images go. A registered
  // player stays registered and is skipped.
  void Clear();

  std::unique_ptr<CSysVideoDecoder> m_pReader;
  CImageD3D m_LumaImage;
  CImageD3D m_ChromaImage;
  // The visible picture; 0 until the first frame.
  CIntPoint m_DisplaySize;
  // The decoded frame, which may be larger than the picture.
  CIntPoint m_FrameSize;
  uint8_t m_bFrameReady = 0;
  uint8_t m_bEnded = 0;
};

// The video state of the display: registered players and whether decoding
// was set up.
struct CVideoState
{
  std::vector<CVideoPlayer*> m_lPlayers;
  bool m_bHardwareDecoding = false; // decoding into GPU textures; never here
  bool m_bDecodingReady = false;
};
CVideoState& GetVideoState();

// Set up with the display; true when videos can be opened.
bool InitVideoDecoding();
// Shut-down: no video opens any more; registered players stay.
void ReleaseVideoDecoding();
// One Update of every registered player (the render frame, while the window
// has the focus).
void UpdateVideoPlayers();
// The front end's stop takes its player out of the list.
void UnregisterVideoPlayer(CVideoPlayer* player);

// Copies a plane row by row within both sizes: rowBytes and rows are each
// the smaller of source and target, so neither store is read or written
// past its end whatever the frame size or row pitch.
void CopyPlaneRows(uint8_t* target, int targetPitch, int targetRowBytes, int targetRows, const uint8_t* source,
                   int sourcePitch, int sourceRowBytes, int sourceRows);
