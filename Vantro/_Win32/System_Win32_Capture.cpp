/*
 * Turns finished frames into AVI frames and PNG screenshots. StartAviCapture opens the one shared
 * writer and may add a WAV sound track before frames come. While that writer records, a drawing
 * pass of the run loop raises m_bCaptureFrame; CaptureFrame then reads the render target back,
 * hands it to the writer and clears the flag. Screenshots take the same read-back through
 * m_bScreenshot but end in WriteImagePng. The sound-output capture is separate: the sound engine
 * writes that file itself.
 */
#include "Vantro/_Win32/System_Win32_Capture.h"

#include <cstdio>
#include <string>

#include "Vantro/Arrays.h"
#include "Vantro/ImageIO.h"
#include "Vantro/ImageProcess.h"
#include "Vantro/Log.h"
#include "Vantro/Platform/SoundEngine.h"
#include "Vantro/RenderDef.h"
#include "Vantro/Renders/D3D/ImageD3D.h"
#include "Vantro/Renders/D3D/RendererD3D.h"
#include "Vantro/Str.h"
#include "Vantro/Utils.h"
#include "Vantro/_Win32/ConsoleChunkList.h"
#include "Vantro/_Win32/Extras_Win32/AVI.h"
#include "Vantro/_Win32/File_Posix.h"
#include "Vantro/_Win32/System_Win32.h"

namespace
{
constexpr int kCaptureFramesPerSecond = 60;

// The current render target's content, straight alpha, in a new image.
bool ReadCurrentTarget(CImageD3D& image)
{
  // Held until return, so the lookup, the binding and the read-back see the same target.
  RenderLock lock;
  CImageD3D* target = GetCurrentRenderTarget();
  if (!target || !target->m_spTexture)
    return false;
  image.Create(target->m_iWidth, target->m_iHeight, ImageFormat_BGRA, ImageFlag_Premultiplied);
  g_Renderer.BindRenderTarget();
  image.ReadBack(*target);
  // Set again so that UnpremultiplyAlpha gets an image marked premultiplied, whatever the
  // read-back did to the flags.
  image.m_uFlags |= ImageFlag_Premultiplied;
  UnpremultiplyAlpha(image);
  return true;
}
} // namespace

CAviWriter& GetSystemAviWriter()
{
  // Built on the first call and shared by every caller from then on.
  static CAviWriter s_Writer;
  return s_Writer;
}

std::string FindScreenshotName(const std::string& stamp)
{
  std::string name = stamp + ".png";
  // With "<stamp>.png" and "<stamp>_2.png" taken the answer is "<stamp>_3.png". The search is
  // bounded: "_9999" is returned even when taken.
  for (int suffix = 2; FileOpensForReading(name.c_str()) && suffix < 10000; ++suffix)
    name = stamp + "_" + std::to_string(suffix) + ".png";
  return name;
}

void CSystem_Win32::StartAviCapture(const CAviCaptureRequest& request)
{
  CAviWriter& writer = GetSystemAviWriter();
  writer.Open(request.m_pName, request.m_FrameSize, kCaptureFramesPerSecond);
  const char* wavPath = request.m_pWavPath;
  if (!wavPath)
    return;

  // A sound track that cannot be had stops the capture; the run goes on.
  CByteArray wav;
  if (!FileReadAll(wavPath, wav))
  {
    LogPrintF("Could not read %s", true, wavPath);
    writer.Close();
    return;
  }
  CWavSoundTrack track;
  EWavSoundTrack found = FindWavSoundTrack(wav.Data(), wav.Size(), track);
  // The recording goes on without sound here; only a damaged track or a failed write closes the
  // writer.
  if (found == EWavSoundTrack::NotExtensible)
    return;
  if (found == EWavSoundTrack::Damaged ||
      !writer.WriteSoundTrack(track.m_Format, wav.Data() + track.m_iDataOffset, track.m_iDataBytes))
  {
    LogPrintF("Could not add the sound of %s to the AVI capture; the capture stops", true, wavPath);
    writer.Close();
  }
}

void CSystem_Win32::StartAudioCapture(const char* name)
{
  char path[1024];
  snprintf(path, sizeof(path), "%s/%.255s.wav", FileGetCwd().c_str(), name ? name : "");
  std::u16string wide = Utf8ToUtf16String(path);
  if (AK::SoundEngine::StartOutputCapture(wide.c_str()) != AK_Success)
  {
    LogPrintF("Could not start the sound capture into %s", true, path);
    return;
  }
  m_Sound.m_bCapturing = 1;
}

bool CSystem_Win32::IsAviRecording() { return GetSystemAviWriter().IsRecording(); }

void CSystem_Win32::CloseAviWriter() { GetSystemAviWriter().Close(); }

void CSystem_Win32::CaptureFrame()
{
  // Both read the frame back on purpose: not a wait of its drawing.
  CGpuCaptureScope capture(g_Renderer.m_spContext.get());
  if (m_bCaptureFrame)
  {
    CAviWriter& writer = GetSystemAviWriter();
    CImageD3D image;
    // A frame of another size (the display was resized) is skipped.
    if (ReadCurrentTarget(image) && writer.IsRecording() && image.m_iWidth == writer.m_FrameImage.m_iWidth &&
        image.m_iHeight == writer.m_FrameImage.m_iHeight)
      writer.WriteFrame(image);
    // Cleared for a skipped frame too, so one request means one attempt.
    m_bCaptureFrame = 0;
  }
  if (m_bScreenshot)
  {
    CImageD3D image;
    if (ReadCurrentTarget(image))
    {
      std::string name = FindScreenshotName(TimeStampString());
      if (!WriteImagePng(&image, name.c_str()))
        LogPrintF("Could not write the screenshot %s", true, name.c_str());
    }
    m_bScreenshot = 0;
  }
}

int CSystem_Win32::WriteConsoleChunkList() { return WriteConsoleChunkListFile(kConsoleChunkListPath); }

bool CSystem_Win32::WriteImagePng(CImageBase* image, const char* path)
{
  CByteArray bytes;
  // The conditions run left to right: a null argument or a failed encoding ends before the file is
  // touched.
  return image && path && EncodePng(*image, bytes, false) && FileWriteAll(path, bytes.Data(), bytes.Size());
}
