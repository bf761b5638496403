/*
 * Plays videos from a shared list of raw player pointers and one flag saying whether files may be
 * opened. Open needs that flag, adds the player to the list and leaves a reader behind; the
 * per-frame walk then has each listed player read a frame and copy its two planes into images kept
 * in memory. Draw puts whatever those images hold on screen as a single quad, so it also works
 * after the stream has ended. Clear drops reader and images but not the list entry, which goes
 * with the player's destruction.
 */
#include "Vantro/_Win32/VideoPlayer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "Vantro/_Win32/File_Posix.h"

CVideoState& GetVideoState()
{
  static CVideoState s_State;
  return s_State;
}

bool InitVideoDecoding()
{
  // The decoder layer is linked in; nothing needs loading.
  CVideoState& state = GetVideoState();
  state.m_bHardwareDecoding = false;
  state.m_bDecodingReady = true;
  return true;
}

void ReleaseVideoDecoding() { GetVideoState().m_bDecodingReady = false; }

void UpdateVideoPlayers()
{
  // Update must not open or destroy a player: changing the list during this walk would invalidate
  // its iterators.
  for (CVideoPlayer* player : GetVideoState().m_lPlayers)
    player->Update();
}

void UnregisterVideoPlayer(CVideoPlayer* player)
{
  std::vector<CVideoPlayer*>& players = GetVideoState().m_lPlayers;
  // A player that is not in the list changes nothing, so the destructor can call this for one that
  // was never opened.
  players.erase(std::remove(players.begin(), players.end(), player), players.end());
}

void CopyPlaneRows(uint8_t* target, int targetPitch, int targetRowBytes, int targetRows, const uint8_t* source,
                   int sourcePitch, int sourceRowBytes, int sourceRows)
{
  const int rowBytes = std::min(targetRowBytes, sourceRowBytes);
  const int rows = std::min(targetRows, sourceRows);
  if (!target || !source || rowBytes <= 0 || rows <= 0)
    return;
  // Offsets are widened before the multiplication, so a large plane does not overflow int.
  for (int y = 0; y < rows; ++y)
    memcpy(target + static_cast<ptrdiff_t>(y) * targetPitch, source + static_cast<ptrdiff_t>(y) * sourcePitch,
           static_cast<size_t>(rowBytes));
}

CVideoPlayer::~CVideoPlayer() { UnregisterVideoPlayer(this); }

void CVideoPlayer::Clear()
{
  m_pReader.reset();
  m_LumaImage.Release();
  m_ChromaImage.Release();
  m_DisplaySize = CIntPoint();
  m_FrameSize = CIntPoint();
  m_bFrameReady = 0;
  m_bEnded = 0;
}

bool CVideoPlayer::Open(const char* fileName)
{
  if (!GetVideoState().m_bDecodingReady || !fileName)
    return false;
  char path[1024];
  snprintf(path, sizeof(path), "%s/data/%.255s", FileGetCwd().c_str(), fileName);
  // The new file is opened in a local reader first; if that fails, the video already playing
  // carries on untouched.
  std::unique_ptr<CSysVideoDecoder> reader(new CSysVideoDecoder);
  if (!reader->Open(path))
    return false;
  // Clear has to come before the move, since it resets m_pReader and would throw the new reader
  // away.
  Clear();
  m_pReader = std::move(reader);
  std::vector<CVideoPlayer*>& players = GetVideoState().m_lPlayers;
  // Registered once: a second entry would advance it twice a frame.
  if (std::find(players.begin(), players.end(), this) == players.end())
    players.push_back(this);
  return true;
}

void CVideoPlayer::Update()
{
  if (!m_pReader)
    return;
  CSysVideoFrame frame;
  ESysVideoRead read = m_pReader->ReadFrame(frame);
  // The end of the stream also leaves through the next check, with both images still holding the
  // last frame.
  if (read == ESysVideoRead::EndOfStream)
    m_bEnded = 1;
  if (read != ESysVideoRead::Frame)
    return;
  // Sizes are taken from the first frame after a Clear. A later frame of another size does not
  // resize the images; the copy is cut to what both have in common.
  if (m_DisplaySize.x == 0)
  {
    m_FrameSize = CIntPoint{frame.m_iFrameWidth, frame.m_iFrameHeight};
    m_DisplaySize = CIntPoint{frame.m_iDisplayWidth, frame.m_iDisplayHeight};
  }

  // The images are made once per picture size; later frames only refill them.
  const int chromaWidth = std::max(1, m_DisplaySize.x >> 1);
  const int chromaHeight = std::max(1, m_DisplaySize.y >> 1);
  if (m_LumaImage.m_iWidth != m_DisplaySize.x || m_LumaImage.m_iHeight != m_DisplaySize.y || !m_LumaImage.HasPixels())
    m_LumaImage.Create(m_DisplaySize.x, m_DisplaySize.y, ImageFormat_8Bit, ImageFlag_KeepPixels);
  if (m_ChromaImage.m_iWidth != chromaWidth || m_ChromaImage.m_iHeight != chromaHeight || !m_ChromaImage.HasPixels())
    m_ChromaImage.Create(chromaWidth, chromaHeight, ImageFormat_GreyAlpha8, ImageFlag_KeepPixels);
  if (!m_LumaImage.HasPixels() || !m_ChromaImage.HasPixels())
    return;

  // Row by row: the frame may be larger than the picture and its rows a
  // pitch apart that is neither the frame's nor the image's width.
  CopyPlaneRows(m_LumaImage.m_Pixels.Data(), m_LumaImage.m_iTextureWidth, m_LumaImage.m_iWidth, m_LumaImage.m_iHeight,
                frame.m_pLuma, frame.m_iLumaPitch, frame.m_iFrameWidth, frame.m_iFrameHeight);
  // A chroma texel is two bytes, hence the doubled pitch and width. The source side rounds odd
  // sizes up: a frame 853 wide has 427 pairs, 854 bytes, of which an image 426 wide takes 852.
  CopyPlaneRows(m_ChromaImage.m_Pixels.Data(), m_ChromaImage.m_iTextureWidth * 2, m_ChromaImage.m_iWidth * 2,
                m_ChromaImage.m_iHeight, frame.m_pChroma, frame.m_iChromaPitch, (frame.m_iFrameWidth + 1) / 2 * 2,
                (frame.m_iFrameHeight + 1) / 2);
  m_LumaImage.MarkDirty();
  m_ChromaImage.MarkDirty();
  m_bFrameReady = 1;
}

void CVideoPlayer::Draw(std::vector<CImageD3D*>& scratchImages, const CRectF& destination, const CRectF& source,
                        const CDrawParams& params)
{
  if (!m_LumaImage.HasPixels() || !m_ChromaImage.HasPixels() || m_LumaImage.m_iTextureWidth <= 0 ||
      m_LumaImage.m_iTextureHeight <= 0)
    return;
  CDrawParams planes = params;
  planes.m_apTextures[0] = &m_LumaImage;
  planes.m_apTextures[1] = &m_ChromaImage;
  // The source rectangle over the luma texture, as an image rectangle draws.
  const float textureWidth = static_cast<float>(m_LumaImage.m_iTextureWidth);
  const float textureHeight = static_cast<float>(m_LumaImage.m_iTextureHeight);
  // Divided by the texture's size, not the picture's, as the two can differ: a right edge of 1920
  // in a texture 2048 wide gives 0.9375. The chroma image gets no coordinates of its own.
  CRectF coordinates = {source.left / textureWidth, source.top / textureHeight, source.right / textureWidth,
                        source.bottom / textureHeight};
  CVertexBatch batch(scratchImages, AllocVertices(4 * sizeof(CVertex_VT), VertexFormat_VT), 4);
  batch.AddRotatedRectQuad_VT(destination, coordinates, 0.0f);
  FlushVertices_VT(batch, planes);
}
