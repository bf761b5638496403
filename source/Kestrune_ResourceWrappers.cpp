// STAND-IN: see Kestrune_ResourceWrappers.h.
#include "Kestrune_ResourceWrappers.h"

#include "Vantro/Arrays.h"
#include "Vantro/JsonNode.h"

bool CJsonDoc::Load()
{
  m_Document.SetNull();
  std::string path = "data/" + m_sName + ".json";
  CByteArray bytes;
  if (!LoadProcessedFile(path.c_str(), bytes, true))
    return false;
  rapidjson::Document document;
  if (!JsonParseText(document, reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size())))
    return false;
  m_Document.Swap(document);
  return true;
}

// ---- Packed images cut into tiles -------------------------------------

bool CImagePackedRes::Load()
{
  // Not built yet: the tiles come with the tiled images.
  m_Image.Release();
  return false;
}
