/*
 * Walks a RIFF file held in a byte string and turns it into a tree of chunks, then picks out of
 * that tree what an AVI file's headers and data chunks say. ReadAviInfo is the entry: it has
 * ParseRiffChunks build the tree, finds the header lists with FindRiffChunk, and reads their
 * fields with the Riff number readers. Chunks are recorded as offsets into the string, not as
 * copies, so the same string must be at hand to look at their data. Failures come back as false
 * with a reason in the error string.
 */
#pragma once
// A small reader of RIFF files for the tests: the chunk tree, and what an
// AVI file's headers and data chunks say.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct CRiffChunk
{
  // The four characters as they stand in the file, a trailing space included, as in the form "AVI
  // ".
  std::string m_sId;
  std::string m_sForm; // RIFF and LIST only
  size_t m_iData = 0; // offset of the data (after the form for RIFF and LIST)
  uint32_t m_uSize = 0; // of the data, the form included
  std::vector<CRiffChunk> m_lChildren;
};

// Little-endian: the bytes 34 12 (hex) give 0x1234. The casts to uint8_t keep a char of 0x80 or
// more from being sign-extended into the upper bits. Nothing checks the range, so the caller must
// know that at + 1 lies inside the string.
inline uint16_t RiffU16(const std::string& bytes, size_t at)
{
  return static_cast<uint16_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
}
inline uint32_t RiffU32(const std::string& bytes, size_t at)
{
  // The upper half is widened to unsigned before the shift; shifted as an int, a half of 0x8000 or
  // more would run into the sign bit.
  return RiffU16(bytes, at) | static_cast<uint32_t>(RiffU16(bytes, at + 2)) << 16;
}
inline int32_t RiffI32(const std::string& bytes, size_t at) { return static_cast<int32_t>(RiffU32(bytes, at)); }

// The chunks of [begin, end); false with a reason when a size overruns.
inline bool ParseRiffChunks(const std::string& bytes, size_t begin, size_t end, std::vector<CRiffChunk>& out,
                            std::string& error)
{
  size_t at = begin;
  // A chunk header is eight bytes, four of id and four of size. A shorter tail cannot hold one and
  // ends the walk.
  while (at + 8 <= end)
  {
    CRiffChunk chunk;
    chunk.m_sId = bytes.substr(at, 4);
    chunk.m_uSize = RiffU32(bytes, at + 4);
    // Where the bytes counted by m_uSize begin. For a list that is the form itself, so its
    // children start four bytes further on.
    chunk.m_iData = at + 8;
    // Chunks start at even offsets, and the pad byte is not counted in the size: data at 20 with
    // size 5 puts the next chunk at 26. The check below leaves the pad byte out, so an odd last
    // chunk without one still passes.
    size_t next = chunk.m_iData + chunk.m_uSize + (chunk.m_uSize & 1);
    if (chunk.m_iData + chunk.m_uSize > end)
    {
      error = "chunk '" + chunk.m_sId + "' at " + std::to_string(at) + " runs past its parent";
      return false;
    }
    if (chunk.m_sId == "RIFF" || chunk.m_sId == "LIST")
    {
      // The form counts towards the size. With less than four bytes the children's range would
      // begin after its own end.
      if (chunk.m_uSize < 4)
      {
        error = "list without a form";
        return false;
      }
      chunk.m_sForm = bytes.substr(chunk.m_iData, 4);
      // The children get the list's own end as their limit, so a child that overruns its list
      // fails even where the file itself goes on.
      if (!ParseRiffChunks(bytes, chunk.m_iData + 4, chunk.m_iData + chunk.m_uSize, chunk.m_lChildren, error))
        return false;
    }
    out.push_back(std::move(chunk));
    at = next;
  }
  if (at < end && end - at >= 8)
  {
    error = "bytes left over";
    return false;
  }
  return true;
}

// Looks at the given level only, not at children, and returns the first match or null. A null form
// matches whatever the form is. The pointer goes into the vector and lasts only as long as that is
// unchanged.
inline const CRiffChunk* FindRiffChunk(const std::vector<CRiffChunk>& chunks, const char* id, const char* form = nullptr)
{
  for (const CRiffChunk& chunk : chunks)
  {
    if (chunk.m_sId == id && (!form || chunk.m_sForm == form))
      return &chunk;
  }
  return nullptr;
}

// One for each "strl" list, in header order, so that the position in m_lStreams is the number the
// data chunk ids use.
struct CAviStreamInfo
{
  std::string m_sType; // "vids", "auds"
  uint32_t m_uHandler = 0;
  uint32_t m_uScale = 0;
  // Rate over scale is the number of frames or samples a second: 30 over 1 is 30.
  uint32_t m_uRate = 0;
  uint32_t m_uLength = 0;
  uint32_t m_uSampleSize = 0;
  std::string m_sFormat; // the strf chunk's bytes
};

struct CAviDataChunk
{
  int m_iStream = 0;
  std::string m_sKind; // "dc", "wb" ...
  size_t m_iData = 0;
  uint32_t m_uSize = 0;
};

struct CAviInfo
{
  std::vector<CRiffChunk> m_lTop;
  uint32_t m_uMicroSecondsPerFrame = 0;
  uint32_t m_uTotalFrames = 0; // in the main header
  uint32_t m_uOpenDmlFrames = 0; // in the OpenDML header, 0 without one
  int32_t m_iWidth = 0;
  int32_t m_iHeight = 0;
  std::vector<CAviStreamInfo> m_lStreams;
  std::vector<CAviDataChunk> m_lData; // every data chunk of every movi list, in file order
  int m_iRiffCount = 0; // "AVI " plus "AVIX" pieces
  bool m_bHasIndex = false; // idx1
};

// Fills info by appending and counting up, so it must be handed in fresh. After a false return it
// may be filled in part.
inline bool ReadAviInfo(const std::string& bytes, CAviInfo& info, std::string& error)
{
  if (!ParseRiffChunks(bytes, 0, bytes.size(), info.m_lTop, error))
    return false;
  if (info.m_lTop.empty() || info.m_lTop[0].m_sId != "RIFF" || info.m_lTop[0].m_sForm != "AVI ")
  {
    error = "not a RIFF AVI file";
    return false;
  }
  const CRiffChunk* header = FindRiffChunk(info.m_lTop[0].m_lChildren, "LIST", "hdrl");
  const CRiffChunk* main = header ? FindRiffChunk(header->m_lChildren, "avih") : nullptr;
  // Forty bytes reach to the end of the height, the last field read, at offset 36.
  if (!main || main->m_uSize < 40)
  {
    error = "no main header";
    return false;
  }
  info.m_uMicroSecondsPerFrame = RiffU32(bytes, main->m_iData);
  info.m_uTotalFrames = RiffU32(bytes, main->m_iData + 16);
  info.m_iWidth = RiffI32(bytes, main->m_iData + 32);
  info.m_iHeight = RiffI32(bytes, main->m_iData + 36);
  for (const CRiffChunk& list : header->m_lChildren)
  {
    if (list.m_sId == "LIST" && list.m_sForm == "odml")
    {
      if (const CRiffChunk* dmlh = FindRiffChunk(list.m_lChildren, "dmlh"))
        info.m_uOpenDmlFrames = RiffU32(bytes, dmlh->m_iData);
    }
    if (list.m_sId != "LIST" || list.m_sForm != "strl")
      continue;
    const CRiffChunk* strh = FindRiffChunk(list.m_lChildren, "strh");
    const CRiffChunk* strf = FindRiffChunk(list.m_lChildren, "strf");
    // Forty-eight bytes reach to the end of the sample size at offset 44.
    if (!strh || strh->m_uSize < 48 || !strf)
    {
      error = "stream without strh or strf";
      return false;
    }
    CAviStreamInfo stream;
    stream.m_sType = bytes.substr(strh->m_iData, 4);
    stream.m_uHandler = RiffU32(bytes, strh->m_iData + 4);
    stream.m_uScale = RiffU32(bytes, strh->m_iData + 20);
    stream.m_uRate = RiffU32(bytes, strh->m_iData + 24);
    stream.m_uLength = RiffU32(bytes, strh->m_iData + 32);
    stream.m_uSampleSize = RiffU32(bytes, strh->m_iData + 44);
    stream.m_sFormat = bytes.substr(strf->m_iData, strf->m_uSize);
    info.m_lStreams.push_back(stream);
  }
  // Pieces after the first hold further data in files too large for one RIFF chunk; the data of
  // them all goes into one list.
  for (const CRiffChunk& riff : info.m_lTop)
  {
    if (riff.m_sId != "RIFF" || (riff.m_sForm != "AVI " && riff.m_sForm != "AVIX"))
    {
      error = "unexpected top-level chunk '" + riff.m_sId + "'";
      return false;
    }
    ++info.m_iRiffCount;
    info.m_bHasIndex = info.m_bHasIndex || FindRiffChunk(riff.m_lChildren, "idx1") != nullptr;
    // The first movi list of each piece is the one read. A piece without one still counts in
    // m_iRiffCount.
    const CRiffChunk* movi = FindRiffChunk(riff.m_lChildren, "LIST", "movi");
    if (!movi)
      continue;
    for (const CRiffChunk& chunk : movi->m_lChildren)
    {
      const std::string& id = chunk.m_sId;
      if (id.size() != 4 || id[0] < '0' || id[0] > '9' || id[1] < '0' || id[1] > '9')
        continue; // index pieces (ix00) and padding
      CAviDataChunk data;
      // The id "01wb" gives stream 1 and kind "wb".
      data.m_iStream = (id[0] - '0') * 10 + (id[1] - '0');
      data.m_sKind = id.substr(2);
      data.m_iData = chunk.m_iData;
      data.m_uSize = chunk.m_uSize;
      info.m_lData.push_back(data);
    }
  }
  return true;
}
