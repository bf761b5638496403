// rapidjson's own pointer arithmetic is left out of the sanitizer's check by
// tools/sanitize_ignorelist.txt (the header may already be precompiled here).
#include <rapidjson/document.h>
#include <rapidjson/error/error.h>
#include <rapidjson/reader.h>

#include "Kestrune_ResourceWrappers.h"

#include <algorithm>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "Kestrune.h"
#include "Kestrune_GameServices.h"
#include "Kestrune_ResourceHandler.h"
#include "Vantro/Log.h"
#include "Vantro/_Win32/File_Posix.h"

// Builds folder + name + extension in out, taking a null folder or extension as empty. The limit
// is inclusive and applies to the longer processed form: "data/x.json" has 11 characters but
// counts as 16. On failure out is left empty, which ProcessedMeshPath passes on to its callers as
// the failure sign.
bool MakeResourcePath(std::string& out, const char* folder, const std::string& name, const char* extension)
{
  out.assign(folder ? folder : "");
  out += name;
  out += extension ? extension : "";
  // The processed copy of a "data/" file lives under "processed/", which
  // is five characters longer.
  size_t longest = out.size();
  if (out.compare(0, 5, "data/") == 0)
    longest += strlen("processed/") - strlen("data/");
  if (longest <= kMaxResourcePath)
    return true;
  LogPrintF("Resource name too long (%i characters): %.60s...", true, static_cast<int>(name.size()), name.c_str());
  out.clear();
  return false;
}

// ---------------------------------------------------------------------------
// Text tables

bool CStringTableRes::Load()
{
  std::string path;
  if (!MakeResourcePath(path, "data/", m_sName, ".strings"))
    return false;
  CByteArray bytes;
  if (!LoadProcessedFile(path.c_str(), bytes, true))
    return false;
  Parse(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.Size()));
  return true;
}

void CStringTableRes::Parse(const char* text, size_t length) { m_Table.Parse(text, length, ';'); }

// Linear search; the first entry with exactly this name wins. The pointer leads into the table's
// own entry, so it must not be kept once the table is parsed again. An entry with an empty value
// still returns "", not null; FoundText makes that distinction.
const char* CStringTableRes::Find(const char* key) const
{
  // Compared whole: the table's own lookup cuts long keys.
  const size_t length = key ? strlen(key) : 0;
  for (const CStringTable::CEntry& entry : m_Table.m_lEntries)
  {
    if (entry.m_sName.size() == length && memcmp(entry.m_sName.data(), key, length) == 0)
      return entry.m_sValue.c_str();
  }
  return nullptr;
}

// ---------------------------------------------------------------------------
// JSON documents

namespace
{
// By parse error code.
constexpr const char* kJsonErrorTexts[] = {
  "",
  "The document is empty.",
  "The document root must not follow by other values.",
  "Invalid value.",
  "Missing a name for object member.",
  "Missing a colon after a name of object member.",
  "Missing a comma or '}' after an object member.",
  "Missing a comma or ']' after an array element.",
  "Incorrect hex digit after \\u escape in string.",
  "The surrogate pair in string is invalid.",
  "Invalid escape character in string.",
  "Missing a closing quotation mark in string.",
  "Invalid encoding in string.",
  "Number too big to be stored in double.",
  "Miss fraction part in number.",
  "Miss exponent in number.",
  "Parsing was terminated.",
  "syntax error.",
};
// Taken from the table itself, so the range check in GetErrorText follows when a text is added.
constexpr int kJsonErrorCodes = static_cast<int>(sizeof(kJsonErrorTexts) / sizeof(kJsonErrorTexts[0]));

int LineAt(const char* text, size_t offset)
{
  return 1 + static_cast<int>(std::count(text, text + offset, '\n'));
}
} // namespace

const char* CJsonDoc::GetErrorText(int code)
{
  if (code <= 0 || code >= kJsonErrorCodes)
    return "";
  return kJsonErrorTexts[code];
}

bool CJsonDoc::Load()
{
  std::string path;
  CByteArray bytes;
  if (!MakeResourcePath(path, "data/", m_sName, ".json") || !LoadProcessedFile(path.c_str(), bytes, true))
  {
    // The old document goes; nothing is reported here.
    rapidjson::Document().Swap(m_Document);
    // Freed after the document is emptied, because the document's strings point into these bytes.
    m_Bytes.Free();
    return false;
  }
  return Parse(std::move(bytes));
}

// Takes over the bytes and keeps them in m_Bytes for as long as the document lives, since strings
// parsed in place are pointers into that buffer. After a failure the document is empty, the bytes
// are gone and m_iErrorLine holds the line; after a success it is 0.
bool CJsonDoc::Parse(CByteArray&& bytes)
{
  // The old document's strings point into the old bytes: both go first.
  rapidjson::Document().Swap(m_Document);
  m_Bytes = std::move(bytes);
  m_iErrorLine = 0;
  // Parsed in place up to a zero byte, in a buffer of our own.
  const int size = m_Bytes.Size();
  // The size test comes first, so an empty file never reads Data()[-1]. Such a file becomes a
  // single zero byte, and the parser then reports error 1, "The document is empty."
  if (size == 0 || m_Bytes.Data()[size - 1] != 0 || !m_Bytes.IsOwned())
  {
    m_Bytes.Resize(size + 1);
    m_Bytes.Data()[size] = 0;
  }
  // Fetched only now: Resize may have moved the buffer.
  char* text = reinterpret_cast<char*>(m_Bytes.Data());
  // The parse decodes escapes in place, which may write a line feed where
  // the file had "\n"; the line of an error is counted in the text as read.
  std::string original;
  if (memchr(text, '\\', static_cast<size_t>(m_Bytes.Size())))
    original.assign(text, static_cast<size_t>(m_Bytes.Size()));

  // Iterative: a deep nesting costs heap, not the thread's stack.
  rapidjson::Document document;
  // Parsed into a local document, so a failed parse leaves m_Document empty and not half filled.
  document.ParseInsitu<rapidjson::kParseIterativeFlag>(text);
  if (!document.HasParseError())
  {
    m_Document.Swap(document);
    return true;
  }
  // The copy includes the closing zero byte, so it is as long as the buffer and the clamped offset
  // fits either text.
  const size_t offset = std::min(document.GetErrorOffset(), static_cast<size_t>(m_Bytes.Size()));
  m_iErrorLine = LineAt(original.empty() ? text : original.c_str(), offset);
  CKestrune::ShowError("JSON parse error: %s (line %i)", GetErrorText(static_cast<int>(document.GetParseError())),
                       m_iErrorLine);
  m_Bytes.Free();
  return false;
}

// ---------------------------------------------------------------------------
// TrueType fonts

bool CFontTTRes::Load()
{
  std::string path;
  if (!MakeResourcePath(path, "data/font/", m_sName, ".font"))
    return false;
  CByteArray bytes;
  if (!LoadProcessedFile(path.c_str(), bytes, false))
    return false;
  if (!OpenFace(std::move(bytes)))
    return false;
  // For fonts the load flags carry the size, which GetFontResource passes as kFontResourceSize. It
  // is applied once the face is open.
  SetSize(static_cast<int>(m_uLoadFlags));
  return true;
}

// ---------------------------------------------------------------------------
// Get-or-create

std::shared_ptr<CResourceBase> GetOrCreateResource(CKestrune_ResourceHandler* handler, int kind, const char* name,
                                                   uint32_t flags, const CResourceDeps* deps,
                                                   std::shared_ptr<CResourceBase> (*create)())
{
  // With a handler, a resource it already has is returned and create is not called. Without one
  // nothing is shared: every call makes and loads a new resource.
  if (handler)
  {
    if (std::shared_ptr<CResourceBase> found = handler->Find(kind, name, flags, true))
      return found;
  }
  std::shared_ptr<CResourceBase> resource = create();
  if (handler)
  {
    // The handler gets a plain pointer, and its type lists refer to resources weakly, so the
    // caller should hold on to the returned owner.
    handler->RegisterResource(resource.get(), kind, name, flags, true, deps);
    return resource;
  }
  // Without a handler the identity is filled in by hand. This has to precede LoadNow, because the
  // Load methods build their paths from m_sName and read m_uLoadFlags.
  resource->m_iType = kind;
  resource->m_sName = name ? name : "";
  resource->m_uLoadFlags = flags;
  if (deps)
    resource->m_Deps = *deps;
  // The outcome is not looked at: the caller gets the resource even when its load failed, so a
  // non-null result does not mean there is content.
  resource->LoadNow();
  return resource;
}

std::shared_ptr<CStringTableRes> GetStringTableResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetOrCreateResource<CStringTableRes>(handler, kKindStringTable, name, 0);
}

std::shared_ptr<CFontTTRes> GetFontResource(CKestrune_ResourceHandler* handler, const char* name)
{
  return GetOrCreateResource<CFontTTRes>(handler, kKindFontTT, name, kFontResourceSize);
}

std::shared_ptr<CRenderStripGroup_VTT> GetRenderStripVTTResource(CKestrune_ResourceHandler* handler, const char* name,
                                                                  const CResourceDeps* deps)
{
  return GetOrCreateResource<CRenderStripGroup_VTT>(handler, kKindRenderStripVTT, name, 0, deps);
}

// ---------------------------------------------------------------------------
// Processed art meshes

namespace
{
// Three 32-bit values: strip kind, index count, vertex count.
constexpr int kStripRecordHeaderBytes = 12;

void ClearStrips(CRenderStripGroup_VTT& mesh)
{
  for (CRenderStrip_VTT& strip : mesh.m_lStrips)
    strip.Release();
  // Swapped with an empty vector, because clear() would keep the storage allocated.
  std::vector<CRenderStrip_VTT>().swap(mesh.m_lStrips);
}

// Replaces whatever the strip held. An empty list creates no buffer.
void Upload(const CStripData_VTT& data, CRenderStrip_VTT& strip)
{
  strip.Release();
  if (!data.m_lIndices.empty())
    strip.CreateIndices(data.m_lIndices.data(), static_cast<int>(data.m_lIndices.size()));
  if (!data.m_lVertices.empty())
    strip.CreateVertices(data.m_lVertices.data(), static_cast<int>(data.m_lVertices.size()));
}

// Neither a cut-short cache nor its stamp may count as current after a
// failed write: the next creation builds again.
void ForgetProcessedMesh(const std::string& path)
{
  // The stamp goes first: if only one removal happens, what remains is a mesh without a stamp, not
  // a stamp without its mesh.
  for (const std::string& file : {path + ".fp", path})
  {
    if (FileOpensForReading(file.c_str()))
      FileRemove(file.c_str());
  }
}
} // namespace

// Checks one record (header, 16-bit indices, vertices) and returns pointers into the stream's own
// bytes, so the view is usable only while the stream lives. On failure the cursor may already be
// past the header; the callers then give up on the stream.
bool ScanStripVTT(CByteStream& stream, CStripView_VTT& out)
{
  out = CStripView_VTT();
  int32_t header[3] = {};
  if (stream.Remaining() < kStripRecordHeaderBytes || !stream.ReadBytes(header, kStripRecordHeaderBytes))
    return false;
  const int32_t indexCount = header[1], vertexCount = header[2];
  if (header[0] != kStripKindVTT || indexCount < 0 || vertexCount < 0)
    return false;
  // 64-bit sizes: a huge count must not wrap into a small read.
  const int64_t indexBytes = static_cast<int64_t>(indexCount) * static_cast<int64_t>(sizeof(uint16_t));
  const int64_t vertexBytes = static_cast<int64_t>(vertexCount) * static_cast<int64_t>(sizeof(CVertex_VTT));
  // Example: 0x7FFFFFFF indices need 4294967294 bytes, which is refused here; in 32 bits it would
  // have become -2 and passed.
  if (indexBytes + vertexBytes > stream.Remaining())
    return false;
  const uint8_t* indices = stream.Data() + stream.Cursor();
  // An index past the record's vertices would make the GPU read outside
  // them: the largest is found, eight at a time where the machine can.
  uint16_t most = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  __m128i lanes = _mm_setzero_si128();
  for (; i + 8 <= indexCount; i += 8)
  {
    // Loaded unaligned, as the indices start wherever the previous record ended. SSE2 has no
    // unsigned 16-bit maximum, hence the two steps below: for 9 against 5, 4 + 5 = 9; for 5
    // against 9, 0 + 9 = 9.
    const __m128i eight = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + 2 * static_cast<size_t>(i)));
    // The unsigned maximum: a - b saturated at 0, plus b.
    lanes = _mm_add_epi16(_mm_subs_epu16(eight, lanes), lanes);
  }
  // Each lane holds the largest index of its own column; the eight are reduced to one. With fewer
  // than eight indices they are all still 0.
  uint16_t lane[8];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), lanes);
  for (uint16_t value : lane)
    most = std::max(most, value);
#endif
  // Takes the rest: of 20 indices the block above covers 0 to 15 and this loop 16 to 19. Without
  // SSE2 it does all of them from 0.
  for (; i < indexCount; ++i)
  {
    uint16_t index;
    memcpy(&index, indices + 2 * static_cast<size_t>(i), sizeof(index));
    most = std::max(most, index);
  }
  // With 4 vertices a largest index of 3 passes and 4 fails. The count test lets a record with
  // neither indices nor vertices through, where 0 >= 0 would refuse it.
  if (indexCount > 0 && most >= vertexCount)
    return false;
  out.m_pIndices = indices;
  out.m_pVertices = indices + indexBytes;
  out.m_iIndexCount = indexCount;
  out.m_iVertexCount = vertexCount;
  // The sum was checked against Remaining(), so the cursor cannot pass the end.
  stream.SetCursor(stream.Cursor() + static_cast<int>(indexBytes + vertexBytes));
  return true;
}

// All or nothing: one bad record empties out. The views point into the stream, which must outlive
// them.
bool ScanProcessedMeshVTT(CByteStream& stream, std::vector<CStripView_VTT>& out)
{
  out.clear();
  int32_t count = 0;
  if (!ReadProcessedMeshHeader(stream, kProcessedMeshVersionVTT, count))
    return false;
  // The count was already held against the bytes present, so a damaged header cannot ask for a
  // huge allocation.
  out.resize(static_cast<size_t>(count));
  for (CStripView_VTT& strip : out)
  {
    if (!ScanStripVTT(stream, strip))
    {
      out.clear();
      return false;
    }
  }
  // Bytes after the last record mean the counts are not the writer's.
  if (stream.Remaining() != 0)
  {
    out.clear();
    return false;
  }
  return true;
}

namespace
{
// The copies belong to out and may outlive the stream. Zero counts skip memcpy, as the view and
// the empty vector may then hold null pointers.
void CopyStrip(const CStripView_VTT& view, CStripData_VTT& out)
{
  out.m_lIndices.resize(static_cast<size_t>(view.m_iIndexCount));
  out.m_lVertices.resize(static_cast<size_t>(view.m_iVertexCount));
  if (view.m_iIndexCount > 0)
    memcpy(out.m_lIndices.data(), view.m_pIndices, out.m_lIndices.size() * sizeof(uint16_t));
  if (view.m_iVertexCount > 0)
    memcpy(out.m_lVertices.data(), view.m_pVertices, out.m_lVertices.size() * sizeof(CVertex_VTT));
}
} // namespace

bool DecodeStripVTT(CByteStream& stream, CStripData_VTT& out)
{
  out.m_lIndices.clear();
  out.m_lVertices.clear();
  CStripView_VTT view;
  if (!ScanStripVTT(stream, view))
    return false;
  CopyStrip(view, out);
  return true;
}

bool DecodeProcessedMeshVTT(CByteStream& stream, std::vector<CStripData_VTT>& out)
{
  out.clear();
  std::vector<CStripView_VTT> views;
  if (!ScanProcessedMeshVTT(stream, views))
    return false;
  out.resize(views.size());
  for (size_t i = 0; i < views.size(); ++i)
    CopyStrip(views[i], out[i]);
  return true;
}

// The record is decoded in full before Upload releases the strip's old buffers, so a bad record
// leaves the strip as it was.
template <typename TStrip>
bool CRenderStripGroup<TStrip>::ReadStripVTT(CRenderStrip_VTT& strip, CByteStream& stream)
{
  CStripData_VTT data;
  if (!DecodeStripVTT(stream, data))
    return false;
  Upload(data, strip);
  return true;
}

template <typename TStrip>
bool CRenderStripGroup<TStrip>::WriteStripVTT(const CRenderStrip_VTT& strip, CByteStream& stream)
{
  // The kind written here is the one ScanStripVTT demands in the record's first field.
  return strip.Write(stream, kStripKindVTT);
}

// The template's members are defined in this source file, so other files can link only against the
// strip types instantiated here.
template class CRenderStripGroup<CRenderStrip_VT>;
template class CRenderStripGroup<CRenderStrip_VTT>;

std::string ProcessedMeshPath(const CResourceBase& mesh)
{
  std::string path;
  MakeResourcePath(path, "processed/", mesh.m_sName, ".tvt");
  return path;
}

bool ReadProcessedMeshHeader(CByteStream& stream, int32_t version, int32_t& stripCount)
{
  // Zeroed first, so every refusal leaves a count of 0.
  stripCount = 0;
  int32_t header[2] = {};
  if (stream.Remaining() < kProcessedMeshHeaderBytes || !stream.ReadBytes(header, kProcessedMeshHeaderBytes))
    return false;
  // A file written under another version is refused, so raising the version constant retires the
  // old caches.
  if (header[0] != version || header[1] < 0)
    return false;
  // Every strip needs its record header: a count the bytes cannot hold is
  // refused before anything is sized by it.
  if (static_cast<int64_t>(header[1]) * kStripRecordHeaderBytes > stream.Remaining())
    return false;
  stripCount = header[1];
  return true;
}

// Returns false when the cache is missing, stale or damaged. A missing name or stale stamp returns
// before the mesh is touched; a file that fails its check also clears the strips the mesh had.
bool LoadProcessedMesh(CRenderStripGroup_VTT& mesh)
{
  const std::string path = ProcessedMeshPath(mesh);
  if (path.empty() || !mesh.m_Deps.CheckFingerprint(path.c_str()))
    return false;
  CByteArray bytes;
  std::vector<CStripView_VTT> strips;
  bool read = FileReadAll(path.c_str(), bytes);
  // The whole file is checked before anything reaches the GPU, and is
  // uploaded from the bytes it was read into: no copy of the vertices.
  CByteStream stream(std::move(bytes));
  // The views point into stream, which stays alive until the uploads below are done.
  read = read && ScanProcessedMeshVTT(stream, strips);
  ClearStrips(mesh);
  if (!read)
    return false;
  mesh.m_lStrips.resize(strips.size());
  for (size_t i = 0; i < strips.size(); ++i)
  {
    CRenderStrip_VTT& strip = mesh.m_lStrips[i];
    strip.CreateIndexBytes(strips[i].m_pIndices, strips[i].m_iIndexCount);
    strip.CreateVertexBytes(strips[i].m_pVertices, strips[i].m_iVertexCount);
  }
  return true;
}

// Composes the file in memory in the order ReadProcessedMeshHeader and ScanStripVTT expect:
// version, strip count, then the records. Nothing reaches the disk unless every strip was written.
bool SaveProcessedMesh(const CRenderStripGroup_VTT& mesh)
{
  const std::string path = ProcessedMeshPath(mesh);
  if (path.empty())
    return false;
  CByteStream stream;
  bool ok = stream.Write(kProcessedMeshVersionVTT);
  // "&& ok" stands last, so the write happens regardless and an earlier failure still sticks.
  ok = stream.Write(static_cast<int32_t>(mesh.m_lStrips.size())) && ok;
  for (const CRenderStrip_VTT& strip : mesh.m_lStrips)
    ok = CRenderStripGroup_VTT::WriteStripVTT(strip, stream) && ok;
  // Names may contain folders: "art/rock" gives "processed/art/rock.tvt", for which
  // "processed/art" is created.
  const size_t slash = path.find_last_of('/');
  if (slash != std::string::npos)
    FileCreateDirectories(path.substr(0, slash).c_str());
  if (!ok || !FileWriteAll(path.c_str(), stream.Data(), stream.Cursor()))
  {
    // Reported, not fatal: the built strips still draw, and the missing
    // cache is built again next time.
    LogPrintF("Failed to save '%s'", 1, path.c_str());
    ForgetProcessedMesh(path);
    return false;
  }
  // Stamped last, so that the fingerprint vouches only for a file written completely.
  mesh.m_Deps.WriteFingerprint(path.c_str());
  return true;
}

// ---------------------------------------------------------------------------
// Localised text

namespace
{
constexpr const char* kEnglishTables[kTextGroups] = {"text/ui_en", "text/dialog_en", "text/quests_en"};
constexpr const char* kTranslatedPrefixes[kTextGroups] = {"text/translations/ui_", "text/translations/dialog_",
                                                          "text/translations/quests_"};
// The languages the dialog font cannot draw: each brings its own.
constexpr const char* kOwnFontLanguages[] = {"ru", "ko", "ja", "zh"};

// Turns the two characters backslash and n into one line feed, in place. A second run finds
// nothing left to replace, which matters because a table the handler already holds can come
// through here again.
void ReplaceLineBreaks(CStringTableRes& table)
{
  for (CStringTable::CEntry& entry : table.m_Table.m_lEntries)
  {
    std::string& value = entry.m_sValue;
    for (size_t at = value.find("\\n"); at != std::string::npos; at = value.find("\\n", at + 1))
      value.replace(at, 2, "\n");
  }
}

// An empty value counts as missing, so an entry left untranslated falls back to English.
const char* FoundText(const std::shared_ptr<CStringTableRes>& table, const char* key)
{
  if (!table)
    return nullptr;
  const char* value = table->Find(key);
  return value && *value ? value : nullptr;
}
} // namespace

// English is loaded for every language as the fallback; other languages add their own tables on
// top. Asking for the current language again does nothing.
void CLocalization::LoadLanguage(const char* language)
{
  const std::string code = language ? language : "";
  if (code == m_sLanguage)
    return;
  m_sLanguage = code;
  CKestrune_ResourceHandler* handler = g_GameServices.m_pResourceHandler;

  for (int group = 0; group < kTextGroups; ++group)
  {
    m_aspEnglish[group] = GetStringTableResource(handler, kEnglishTables[group]);
    ReplaceLineBreaks(*m_aspEnglish[group]);
  }
  for (int group = 0; group < kTextGroups; ++group)
  {
    if (code == "en")
    {
      m_aspTranslated[group].reset();
      continue;
    }
    // For "de" the first group asks for "text/translations/ui_de", which the table's Load turns
    // into "data/text/translations/ui_de.strings".
    m_aspTranslated[group] = GetStringTableResource(handler, (kTranslatedPrefixes[group] + code).c_str());
    ReplaceLineBreaks(*m_aspTranslated[group]);
  }

  m_bOwnFont = std::find(std::begin(kOwnFontLanguages), std::end(kOwnFontLanguages), code) != std::end(kOwnFontLanguages);
  // For these languages the code doubles as the font name: "ko" loads "data/font/ko.font".
  m_spDialogFont = GetFontResource(handler, m_bOwnFont ? code.c_str() : "dialog");
  m_spAreasFont = GetFontResource(handler, "areas");

  // Has to follow the font choice: GetTextFont reads m_bOwnFont and m_spDialogFont. The result is
  // a plain pointer that may lead to the font owned here, so it is set anew at each change of
  // language.
  if (g_pKestrune)
    g_pKestrune->m_pDialogFont = GetTextFont(g_pKestrune->m_Frontend.m_upBodyFont.get());
}

// Never null: the translation, else the English text, else "". The pointer leads into the tables,
// so it should not be kept across a change of language.
const char* CLocalization::GetText(int group, const char* key) const
{
  if (group < 0 || group >= kTextGroups || !key)
    return "";
  if (const char* text = FoundText(m_aspTranslated[group], key))
    return text;
  if (const char* text = FoundText(m_aspEnglish[group], key))
    return text;
  return "";
}

CFontBase* CLocalization::GetTextFont(CFontBase* bodyFont) const
{
  return m_bOwnFont && m_spDialogFont ? static_cast<CFontBase*>(m_spDialogFont.get()) : bodyFont;
}

// ---- Packed images cut into tiles -------------------------------------

#include "Vantro/BackgroundWrites.h"
#include "Vantro/ImageLoad.h"
#include "Vantro/WorkerPool.h"
#include "Vantro/_Win32/File_Posix.h"

namespace
{
// Added to the resource's flags: quiet, and two bits the tile processing reads.
constexpr uint32_t kPackedResExtraFlags = 0x58000000;
constexpr uint32_t kPackedResProcessedOnly = 0x1000000;
// Not part of kPackedResExtraFlags, so the cache is skipped only when the resource itself asks for
// it.
constexpr uint32_t kPackedResNoCacheWrite = 0x20000000;
constexpr uint32_t kPackedResQuiet = 0x40000000;

// Neither the processed tiles nor their stamp may count as current after a
// save that failed part way: the next load packs again.
void ForgetProcessedTiles(const std::string& path)
{
  for (const std::string& file : {path + ".fp", path})
  {
    if (FileOpensForReading(file.c_str()))
      FileRemove(file.c_str());
  }
}
} // namespace

// Uses the processed tiles when their stamp still matches the source picture, else packs the
// picture, uploads the tiles and writes the cache for next time.
bool CImagePackedRes::Load()
{
  const std::string source = "data/" + m_sName;
  const std::string png = source + ".png";
  m_Image.Release();
  std::string processed;
  if (png.size() > kTiledMaxPathLength || !GetTiledImageProcessedPath(processed, source.c_str(), m_uLoadFlags))
  {
    LogPrintF("Packed image name too long: %.60s...", 1, m_sName.c_str());
    return false;
  }
  // Added before the check, so the fingerprint covers the source picture.
  m_Deps.Add(png.c_str());
  const uint32_t flags = m_uLoadFlags | kPackedResExtraFlags;

  if (m_Deps.CheckFingerprint(processed.c_str()) && m_Image.Load(processed.c_str(), flags))
  {
    m_Image.UploadTiles();
    return true;
  }
  // The caller wants only tiles already processed: having none is a success with an empty image,
  // and nothing is packed.
  if (m_uLoadFlags & kPackedResProcessedOnly)
  {
    m_Image.Release();
    return true;
  }
  if (!m_Image.Pack(source.c_str(), flags) || m_Image.IsEmpty())
  {
    m_Image.Release();
    // Asks the resource's own flags, not the combined ones: those always contain the quiet bit and
    // would make every failure look like a success.
    return (m_uLoadFlags & kPackedResQuiet) != 0;
  }
  // Prepared before both the save and the upload, so the two work from the same prepared tiles.
  for (int tile = 0; tile < static_cast<int>(m_Image.m_lTiles.size()); ++tile)
  {
    if (m_Image.HasTile(tile))
      PrepareForUpload(m_Image.m_lTiles[static_cast<size_t>(tile)], flags);
  }
  const size_t slash = processed.find_last_of('/');
  if (slash != std::string::npos)
    FileCreateDirectories(processed.substr(0, slash).c_str());
  if (!(flags & kPackedResNoCacheWrite))
  {
    const std::function<bool()> write = m_Image.PrepareSave(processed.c_str());
    // Captures copies of the path and the dependencies and not the resource itself, as it may run
    // after this method has returned. The stamp is written only after the tiles were.
    auto save = [write, processed, deps = m_Deps] {
      if (write && write())
      {
        LogPrintF("processed: %s", 1, processed.c_str());
        deps.WriteFingerprint(processed.c_str());
      }
      else
      {
        LogPrintF("Failed to save '%s'", 1, processed.c_str());
        BreakIfDebugging();
        ForgetProcessedTiles(processed);
      }
    };
    // A cache build on several threads compresses the files beside the
    // loads: the level that uses the picture need not wait for them.
    if (GetBuildPool())
      QueueBackgroundWrite(save);
    else
      save();
  }
  m_Image.UploadTiles();
  return true;
}
