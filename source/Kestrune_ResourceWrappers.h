#pragma once
// Resource classes of the game that load files directly: key/value text
// tables (".strings"), JSON documents, TrueType fonts and render strip
// groups; and the localised text of the game, which loads the English and
// translated tables and the fonts its language needs.
//
// Each is created by the game's resource handler through a get-or-create
// below (or at its user with the same steps) and owned by shared pointers.

#include <rapidjson/document.h>

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "Vantro/Arrays.h"
#include "Vantro/Extras/FontTT.h"
#include "Vantro/Extras/RenderStrip.h"
#include "Vantro/Resource.h"
#include "Vantro/StringTable.h"

class CFontBase;
class CKestrune_ResourceHandler;

// The longest path a resource may touch: the file layer refuses longer ones.
constexpr size_t kMaxResourcePath = 255;

// folder + name + extension. False, with a log line, when that path or the
// path of its processed copy ("processed/" for "data/") would be longer
// than kMaxResourcePath: a name is refused whole, never cut.
bool MakeResourcePath(std::string& out, const char* folder, const std::string& name, const char* extension);

// Kind 10 "string_table": "data/" + name + ".strings", through its
// processed copy. Lines end at LF or a zero byte, carriage returns around a
// line are dropped, the first ';' splits name from value; empty lines and
// lines with an empty name are skipped. The table keeps what it had when the
// file cannot be read.
class CStringTableRes : public CResourceBase
{
public:
  bool Load() override;
  // Replaces the entries with the lines of a ".strings" text (a leading
  // byte-order mark skipped).
  void Parse(const char* text, size_t length);
  // The value of the first entry named exactly key; null when there is none.
  const char* Find(const char* key) const;

  CStringTable m_Table;
};

// Kind 11 "json": "data/" + name + ".json", through its processed copy,
// parsed in place as strict JSON (no comments, nothing but whitespace after
// the root). The document's strings point into m_Bytes: both live as long
// as the resource. After a failed parse the root is null.
class CJsonDoc : public CResourceBase
{
public:
  // False when the file cannot be read (silently) or does not parse.
  bool Load() override;
  // Takes the bytes and parses them in place. A parse error is reported as
  // "JSON parse error: %s (line %i)" and gives false.
  bool Parse(CByteArray&& bytes);

  // The text of a parse error code 1-17; "" for any other code.
  static const char* GetErrorText(int code);

  rapidjson::Document m_Document;
  CByteArray m_Bytes;
  // The line at which the last parse stopped on an error; 0 after a success.
  int m_iErrorLine = 0;
};

// Kind 12 "font_tt": "data/font/" + name + ".font" (a TrueType file), face 0
// opened from the kept bytes at the resource's flags word in pixels.
class CFontTTRes : public CFontTT, public CResourceBase
{
public:
  bool Load() override;
};

// Kinds 13 "renderstrip_vt" and 14 "renderstrip_vtt": strips that the
// group's owner fills; the resource only holds them. A load (also a reload)
// lets every strip go.
template <typename TStrip>
class CRenderStripGroup : public CResourceBase
{
public:
  bool Load() override
  {
    for (TStrip& strip : m_lStrips)
      strip.Release();
    std::vector<TStrip>().swap(m_lStrips);
    return true;
  }

  // One VTT strip record of a processed mesh (kind 1), checked whole
  // (DecodeStripVTT) before its buffers are made; on false the strip is
  // untouched.
  static bool ReadStripVTT(CRenderStrip_VTT& strip, CByteStream& stream);
  // Appends one VTT strip record, the buffers read back from the GPU.
  static bool WriteStripVTT(const CRenderStrip_VTT& strip, CByteStream& stream);

  std::vector<TStrip> m_lStrips;
};
using CRenderStripGroup_VT = CRenderStripGroup<CRenderStrip_VT>;
using CRenderStripGroup_VTT = CRenderStripGroup<CRenderStrip_VTT>;

// ---- Processed art meshes ("processed/" + mesh name + ".tvt") ----------
// Header int32 version, int32 strip count, then one strip record per strip
// (CRenderStrip::Read/Write with the strip kind).
constexpr int32_t kProcessedMeshVersionVTT = 1;
constexpr int32_t kProcessedMeshVersionVT = 6;
constexpr int32_t kStripKindVTT = 1;
constexpr int32_t kStripKindVT = 6;
constexpr int kProcessedMeshHeaderBytes = 8;

// "processed/" + the mesh's resource name + ".tvt"; "" (with a log line)
// when that path would not fit: a name is refused, never cut, so two long
// names cannot share one cache.
std::string ProcessedMeshPath(const CResourceBase& mesh);
// Fills a VTT mesh from its cache: true only when the fingerprint is current
// and the whole file was read, every count matching the bytes it holds. A
// stale fingerprint leaves the strips as they were; any other failure
// clears them.
bool LoadProcessedMesh(CRenderStripGroup_VTT& mesh);
// Writes a VTT mesh to its cache and stamps it. A write that fails is
// reported ("Failed to save '<path>'"), leaves no cache that could count as
// current and gives false; the strips stay, so the owner draws on.
bool SaveProcessedMesh(const CRenderStripGroup_VTT& mesh);
// One VTT strip record as read from a cache, before it reaches the GPU.
struct CStripData_VTT
{
  std::vector<uint16_t> m_lIndices;
  std::vector<CVertex_VTT> m_lVertices;
};
// One VTT strip record where it lies in a cache's bytes, checked but not
// copied; the pointers stay good while those bytes do. They need not be
// aligned for their types.
struct CStripView_VTT
{
  const uint8_t* m_pIndices = nullptr;
  const uint8_t* m_pVertices = nullptr;
  int32_t m_iIndexCount = 0;
  int32_t m_iVertexCount = 0;
};
// The checks of DecodeStripVTT and DecodeProcessedMeshVTT, pointing into the
// stream's bytes instead of copying them out.
bool ScanStripVTT(CByteStream& stream, CStripView_VTT& out);
bool ScanProcessedMeshVTT(CByteStream& stream, std::vector<CStripView_VTT>& out);
// One record (kind 1): false on another kind, a negative count, a count the
// bytes left cannot hold or an index past the record's vertices.
bool DecodeStripVTT(CByteStream& stream, CStripData_VTT& out);
// A whole VTT ".tvt": the header, every record, nothing after the last; on
// false the list is empty. LoadProcessedMesh uploads what this gives.
bool DecodeProcessedMeshVTT(CByteStream& stream, std::vector<CStripData_VTT>& out);
// The header checks of a ".tvt" in a stream at its start: false unless the
// version is the expected one and the strip count is at least 0 and leaves
// at least one record header per strip. The count in stripCount.
bool ReadProcessedMeshHeader(CByteStream& stream, int32_t version, int32_t& stripCount);

// Pixel size of every font asked for by name.
constexpr uint32_t kFontResourceSize = 65;

// The get-or-create of every kind: the registered resource of that kind,
// name and flags (waited for while it loads), else a new one registered and
// loaded at once. Without a handler the resource is made and loaded for the
// caller alone. A failed load comes back in the failed state.
std::shared_ptr<CResourceBase> GetOrCreateResource(CKestrune_ResourceHandler* handler, int kind, const char* name,
                                                   uint32_t flags, const CResourceDeps* deps,
                                                   std::shared_ptr<CResourceBase> (*create)());
template <class T>
std::shared_ptr<T> GetOrCreateResource(CKestrune_ResourceHandler* handler, int kind, const char* name, uint32_t flags,
                                       const CResourceDeps* deps = nullptr)
{
  return std::static_pointer_cast<T>(GetOrCreateResource(handler, kind, name, flags, deps, [] {
    return std::static_pointer_cast<CResourceBase>(std::make_shared<T>());
  }));
}

std::shared_ptr<CStringTableRes> GetStringTableResource(CKestrune_ResourceHandler* handler, const char* name);
// At kFontResourceSize pixels.
std::shared_ptr<CFontTTRes> GetFontResource(CKestrune_ResourceHandler* handler, const char* name);
std::shared_ptr<CRenderStripGroup_VTT> GetRenderStripVTTResource(CKestrune_ResourceHandler* handler, const char* name,
                                                                  const CResourceDeps* deps = nullptr);

// The text groups of the localisation, each an English and a translated table.
enum ETextGroup : int
{
  kTextUi = 0,
  kTextDialog = 1,
  kTextQuests = 2,
  kTextGroups = 3,
};

// The localised text: main thread only. The tables and fonts come from the
// game's resource handler (the services' handler).
class CLocalization
{
public:
  // Nothing when the code (null counts as "") is the current one. Else the
  // English tables and, for any code but "en", the code's translated tables
  // are fetched, "\n" in their values becoming a line break; the dialog font
  // is the code's own for ru, ko, ja and zh, else "dialog"; the areas font
  // is "areas"; and the application's text font follows.
  void LoadLanguage(const char* language);
  // The translated value when present and not empty, else the English one,
  // else "". Never null; not to be held across a language change.
  const char* GetText(int group, const char* key) const;
  // The font the language's text is drawn with: its own dialog font, else
  // the given body font.
  CFontBase* GetTextFont(CFontBase* bodyFont) const;

  // Empty until the first LoadLanguage.
  std::string m_sLanguage;
  // The language draws its text with its own TrueType font.
  bool m_bOwnFont = false;
  std::shared_ptr<CFontTTRes> m_spDialogFont;
  std::shared_ptr<CFontTTRes> m_spAreasFont;
  std::shared_ptr<CStringTableRes> m_aspEnglish[kTextGroups];
  // Null while the language is English.
  std::shared_ptr<CStringTableRes> m_aspTranslated[kTextGroups];
};

// ---- Packed images cut into tiles -------------------------------------

#include "Image_Tiled.h"

// Kind 2 "packed_image": "data/" + name + ".png" cut into tiles, kept as
// "processed/" + name + "_x<key>.tsi" beside its ".fp". The flags word is
// the load flags of the tiles.
class CImagePackedRes : public CResourceBase
{
public:
  // The processed tiles when current, else packed from the PNG, prepared,
  // saved and stamped; the tiles are then uploaded.
  bool Load() override;

  CImage_Tiled m_Image;
};
