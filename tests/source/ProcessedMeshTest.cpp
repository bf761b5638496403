// Processed art meshes: render strip groups kept as "processed/<mesh>.tvt"
// beside their fingerprint, read back only when current and whole, and a
// failed write that leaves the game drawing from the built strips.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "../Vantro/Extras/PackedImage/PolygonPackedTestUtil.h"
#include "../Vantro/GpuTestUtil.h"
#include "../Vantro/TestCwd.h"
#include "../Vantro/TestLog.h"
#include "Kestrune_ResourceWrappers.h"
#include "Vantro/Arrays.h"
#include "Vantro/Resource.h"

namespace
{
// Checks the processed mesh cache by writing strips with SaveProcessedMesh and reading them with
// LoadProcessedMesh into a second mesh that starts empty, so whatever it holds afterwards came
// from the file. A load can be refused in two ways that the tests keep apart: a stale fingerprint
// leaves the mesh's strips as they were, while a current file with bad content clears them. Tests
// of bad content therefore write through PutCache, which restores the stamp so that the load gets
// past the fingerprint. The tests share one source file and one cache path, so a save must come
// before the source is touched or the cache bytes are replaced.
constexpr int64_t kSourceTime = 1500000000;
constexpr const char* kSource = "data/art/reeds.png";
// This is the path for the mesh name "art/reeds_wavey", MakeMesh's default. PutCache writes only
// here, so a test that uses it has to load a mesh of that name.
constexpr const char* kCache = "processed/art/reeds_wavey.tvt";

// Seven four-byte fields make 28 bytes a vertex, the size used in the offsets below. No two
// vertices are equal, so a swapped or shifted vertex shows in the byte comparison.
const std::vector<CVertex_VTT> kVertices = {
    {0, 0, 0, 0, 0, 10, 20}, {8, 0, 0, 1, 0, 11, 20}, {0, 8, 0.5f, 0, 1, 10, 21}, {8, 8, 0, 1, 1, 11, 21}};
// The first three indices stay below 3, so they also suit a strip built from only the first three
// vertices.
const std::vector<uint16_t> kIndices = {0, 1, 2, 3};

class ProcessedMesh : public testing::Test
{
protected:
  void SetUp() override
  {
    // Strips are created in and read back from renderer buffers. A fatal failure here keeps the
    // test body from running.
    ASSERT_TRUE(TestRendererUp());
    // Set again before each test because the touched-source test switches the checks off.
    SetFingerprintChecks(true);
    CTestWorkingDir::Put(kSource, "png bytes");
    // A fixed time makes the stamp predictable: the cache of a one-source mesh must carry exactly
    // this value.
    SetFileTime(kSource, kSourceTime);
  }

  // A mesh of that name with the one source: a full strip, an empty one
  // (an absent tile) and a second full one.
  static std::shared_ptr<CRenderStripGroup_VTT> MakeMesh(const std::string& name = "art/reeds_wavey", bool fill = true)
  {
    auto mesh = std::make_shared<CRenderStripGroup_VTT>();
    mesh->m_iType = 14;
    mesh->m_sName = name;
    mesh->m_Deps.Add(kSource);
    // Without fill the mesh has the same name and source but no strips, as a load target needs.
    if (fill)
    {
      // Strip 1 is left untouched and stays empty. Strips 0 and 2 differ in size (4 and 3), so
      // mixing up their records would be noticed.
      mesh->m_lStrips.resize(3);
      mesh->m_lStrips[0].CreateVertices(kVertices.data(), 4);
      mesh->m_lStrips[0].CreateIndices(kIndices.data(), 4);
      mesh->m_lStrips[2].CreateVertices(kVertices.data(), 3);
      mesh->m_lStrips[2].CreateIndices(kIndices.data(), 3);
    }
    return mesh;
  }

  static void ExpectSameStrips(const CRenderStripGroup_VTT& a, const CRenderStripGroup_VTT& b)
  {
    // Fatal, because the loop indexes both groups by the first one's size.
    ASSERT_EQ(a.m_lStrips.size(), b.m_lStrips.size());
    for (size_t i = 0; i < a.m_lStrips.size(); ++i)
    {
      EXPECT_EQ(a.m_lStrips[i].ReadBackIndices(), b.m_lStrips[i].ReadBackIndices()) << i;
      std::vector<CVertex_VTT> va = a.m_lStrips[i].ReadBackVertices(), vb = b.m_lStrips[i].ReadBackVertices();
      ASSERT_EQ(va.size(), vb.size()) << i;
      // An empty vector may return a null data pointer, which memcmp must not be given.
      if (!va.empty())
      {
        EXPECT_EQ(std::memcmp(va.data(), vb.data(), va.size() * sizeof(CVertex_VTT)), 0) << i;
      }
    }
  }

  // Copies the four bytes, since an offset in a string need not be aligned for an int32. The
  // offset is not checked: offset + 4 must lie within bytes.
  static int32_t IntAt(const std::string& bytes, size_t offset)
  {
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
  }

  // Rewrites the cache and gives it back its stamp, so only its content is off.
  static void PutCache(const std::string& bytes)
  {
    // Writing the file gives it a new modification time, so the stamp has to be set after the
    // write. The source's time alone is enough only for a mesh with one source and hash 0.
    CTestWorkingDir::Put(kCache, bytes);
    SetFileTime(kCache, kSourceTime);
  }

  // Members are constructed before SetUp runs, so this object exists by the time SetUp puts the
  // source file.
  CTestWorkingDir m_Cwd;
  CPackedSettings m_Settings;
};
} // namespace

TEST_F(ProcessedMesh, TheCacheHoldsTheHeaderAndOneRecordPerStripAndReadsBackUnchanged)
{
  std::shared_ptr<CRenderStripGroup_VTT> built = MakeMesh();
  EXPECT_EQ(ProcessedMeshPath(*built), kCache);
  ASSERT_TRUE(SaveProcessedMesh(*built));

  const std::string bytes = CTestWorkingDir::Get(kCache);
  // An 8-byte header, then per strip 12 bytes of kind, index count and vertex count, 2 bytes an
  // index and 28 a vertex: 8 + 132 + 12 + 102 = 254. Fatal, because the reads below rely on this
  // size.
  ASSERT_EQ(bytes.size(), 8u + (12 + 8 + 4 * 28) + 12 + (12 + 6 + 3 * 28));
  EXPECT_EQ(IntAt(bytes, 0), 1);
  EXPECT_EQ(IntAt(bytes, 4), 3);
  const int32_t firstRecord[3] = {IntAt(bytes, 8), IntAt(bytes, 12), IntAt(bytes, 16)};
  EXPECT_EQ(firstRecord[0], 1);
  EXPECT_EQ(firstRecord[1], 4);
  EXPECT_EQ(firstRecord[2], 4);
  // The second record starts after the header and the first strip: 8 + 12 + 8 + 112 = 140.
  const size_t empty = 8 + 12 + 8 + 4 * 28;
  EXPECT_EQ(IntAt(bytes, empty), 1);
  EXPECT_EQ(IntAt(bytes, empty + 4), 0) << "an absent tile keeps an empty strip";
  EXPECT_EQ(IntAt(bytes, empty + 8), 0);
  // One source and hash 0: the cache carries the source's time, no ".fp".
  EXPECT_EQ(GetFileModifiedTime(kCache), kSourceTime);
  EXPECT_FALSE(CTestWorkingDir::Exists(std::string(kCache) + ".fp"));

  std::shared_ptr<CRenderStripGroup_VTT> loaded = MakeMesh("art/reeds_wavey", false);
  ASSERT_TRUE(LoadProcessedMesh(*loaded));
  ExpectSameStrips(*built, *loaded);
  EXPECT_EQ(loaded->m_lStrips[1].m_VertexBuffer.m_iCount, 0);
  // A strip with no indices gets no buffer at all after loading, not a buffer of size zero.
  EXPECT_EQ(loaded->m_lStrips[1].m_IndexBuffer.m_spBuffer, nullptr);
}

TEST_F(ProcessedMesh, SeveralSourcesOrAHashAreStampedInAFingerprintFile)
{
  std::shared_ptr<CRenderStripGroup_VTT> built = MakeMesh("art/group/mesh");
  // A file time cannot carry a hash, so even with a single source a nonzero hash calls for the
  // ".fp" file.
  built->m_Deps.m_uHash = 40;
  ASSERT_TRUE(SaveProcessedMesh(*built));
  ASSERT_TRUE(CTestWorkingDir::Exists("processed/art/group/mesh.tvt.fp"));

  std::shared_ptr<CRenderStripGroup_VTT> same = MakeMesh("art/group/mesh", false);
  same->m_Deps.m_uHash = 40;
  EXPECT_TRUE(LoadProcessedMesh(*same));
  std::shared_ptr<CRenderStripGroup_VTT> otherHash = MakeMesh("art/group/mesh", false);
  // The source and its time are unchanged here, so the hash, 41 against the stored 40, is the only
  // reason to refuse.
  otherHash->m_Deps.m_uHash = 41;
  EXPECT_FALSE(LoadProcessedMesh(*otherHash)) << "a changed builder hash invalidates the cache";
}

TEST_F(ProcessedMesh, ATouchedSourceIsStaleAndLeavesTheStripsAsTheyWere)
{
  ASSERT_TRUE(SaveProcessedMesh(*MakeMesh()));
  // The cache keeps the stamp 1500000000 while the source moves to 1500000010, so the two no
  // longer match.
  SetFileTime(kSource, kSourceTime + 10);
  std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh();
  mesh->m_Deps = CResourceDeps();
  mesh->m_Deps.Add(kSource);
  EXPECT_FALSE(LoadProcessedMesh(*mesh));
  EXPECT_EQ(mesh->m_lStrips.size(), 3u) << "a stale fingerprint keeps the strips";
  EXPECT_EQ(mesh->m_lStrips[0].m_VertexBuffer.m_iCount, 4);

  // Without the source tree every cache counts as current.
  SetFingerprintChecks(false);
  // The same stale cache that was refused above is now accepted, with its three strips.
  std::shared_ptr<CRenderStripGroup_VTT> shipped = MakeMesh("art/reeds_wavey", false);
  EXPECT_TRUE(LoadProcessedMesh(*shipped));
  EXPECT_EQ(shipped->m_lStrips.size(), 3u);
}

// Every cut, every count or kind that is not the writer's, and trailing
// bytes are refused, with every strip read so far let go.
TEST_F(ProcessedMesh, DamagedCachesAreRefusedAndClearTheStrips)
{
  ASSERT_TRUE(SaveProcessedMesh(*MakeMesh()));
  const std::string good = CTestWorkingDir::Get(kCache);
  // Start of the third strip's record, the second one with content: 140 for the empty record plus
  // its 12 bytes makes 152. Its vertex count is 8 bytes further, at 160.
  const size_t secondRecord = 8 + 12 + 8 + 4 * 28 + 12;
  struct CCase
  {
    const char* m_sName;
    size_t m_uOffset; // the int32 changed; npos: none
    int32_t m_iValue;
    size_t m_uLength; // bytes kept; npos: all
    std::string m_sTail;
  };
  const size_t all = std::string::npos;
  // Changed counts shift where later data is looked for: with strip count 2 the last record's 102
  // bytes are left over, with 4 a record is missing. Offset 20 is the first index; the four bytes
  // written there cover two 16-bit indices, which become 9 and 0 on a little-endian machine, and 9
  // is past the four vertices.
  const CCase cases[] = {
      {"empty file", all, 0, 0, ""},
      {"header cut", all, 0, 6, ""},
      {"version 6 (a VT mesh)", 0, 6, all, ""},
      {"version flipped", 0, 1 ^ 0x100, all, ""},
      {"strip count one less", 4, 2, all, ""},
      {"strip count one more", 4, 4, all, ""},
      {"negative strip count", 4, -1, all, ""},
      {"huge strip count", 4, 0x7FFFFFFF, all, ""},
      {"strip kind 6", 8, 6, all, ""},
      {"index count flipped", 12, 4 ^ 0x40, all, ""},
      {"vertex count flipped", 16, 4 ^ 0x2, all, ""},
      {"negative vertex count", secondRecord + 8, -1, all, ""},
      {"index past the vertices", 20, 0x0009, all, ""},
      {"cut inside the last vertex block", all, 0, good.size() - 5, ""},
      {"cut inside the first vertex block", all, 0, 8 + 12 + 8 + 50, ""},
      {"trailing bytes", all, 0, all, "xyz!"},
  };
  for (const CCase& c : cases)
  {
    // The cut comes first, then the tail, then the patched int32. A case that sets an offset must
    // keep at least offset + 4 bytes, as the ones above do by keeping the whole file.
    std::string bytes = good.substr(0, c.m_uLength) + c.m_sTail;
    if (c.m_uOffset != all)
      std::memcpy(&bytes[c.m_uOffset], &c.m_iValue, 4);
    PutCache(bytes);
    // Filled on purpose: only a mesh that already has strips can show that a refused load clears
    // them.
    std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh();
    EXPECT_FALSE(LoadProcessedMesh(*mesh)) << c.m_sName;
    EXPECT_TRUE(mesh->m_lStrips.empty()) << c.m_sName;
  }
  PutCache(good);
  std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh("art/reeds_wavey", false);
  EXPECT_TRUE(LoadProcessedMesh(*mesh)) << "the untouched file still reads";
}

// A long strip's indices are checked in blocks: a bad index is refused in
// every place, first or last of a block or in the tail after the blocks,
// and one with its top bit set is not taken for a small one.
TEST_F(ProcessedMesh, AnIndexPastTheVerticesIsRefusedWhereverItStands)
{
  constexpr int32_t kIndexCount = 19; // two blocks of eight and a tail of three
  // Builds a one-strip cache by hand, with valid indices 0 to 3 repeating except for bad at
  // position at. Passing -1 matches no position and gives a valid file.
  auto cache = [](int32_t at, uint16_t bad) {
    std::string bytes;
    auto put = [&bytes](const void* data, size_t size) { bytes.append(static_cast<const char*>(data), size); };
    const int32_t header[2] = {1, 1}, record[3] = {1, kIndexCount, 4};
    put(header, sizeof(header));
    put(record, sizeof(record));
    for (int32_t i = 0; i < kIndexCount; ++i)
    {
      const uint16_t index = i == at ? bad : static_cast<uint16_t>(i % 4);
      put(&index, sizeof(index));
    }
    put(kVertices.data(), 4 * sizeof(CVertex_VTT));
    return bytes;
  };
  PutCache(cache(-1, 0));
  std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh("art/reeds_wavey", false);
  ASSERT_TRUE(LoadProcessedMesh(*mesh)) << "every index inside the vertices";
  ASSERT_EQ(mesh->m_lStrips.size(), 1u);
  EXPECT_EQ(mesh->m_lStrips[0].ReadBackIndices().size(), static_cast<size_t>(kIndexCount));
  // With four vertices, 4 is the first index out of range. As signed 16-bit values 0x8003 and
  // 0xFFFF are negative, so a signed "less than 4" comparison would let them through.
  for (const uint16_t bad : {uint16_t(4), uint16_t(0x8003), uint16_t(0xFFFF)})
  {
    for (int32_t at = 0; at < kIndexCount; ++at)
    {
      PutCache(cache(at, bad));
      mesh = MakeMesh("art/reeds_wavey", false);
      EXPECT_FALSE(LoadProcessedMesh(*mesh)) << "index " << bad << " at " << at;
      EXPECT_TRUE(mesh->m_lStrips.empty());
    }
  }
}

TEST_F(ProcessedMesh, VtMeshesUseTheirOwnVersionAndStripKind)
{
  // The extrusion's layout: version 6, records of kind 6 with 20-byte vertices.
  CRenderStrip_VT strip;
  const std::vector<CVertex_VT> vt = {{0, 0, 1, 0, 0}, {4, 0, 0, 1, 0}, {0, 4, 0.25f, 0, 1}};
  strip.CreateVertices(vt.data(), 3);
  strip.CreateIndices(kIndices.data(), 3);
  CByteStream out;
  out.Write(kProcessedMeshVersionVT);
  out.Write(int32_t{1});
  ASSERT_TRUE(strip.Write(out, kStripKindVT));
  const std::string file(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Cursor()));

  CByteStream in(file.data(), static_cast<int>(file.size()));
  // Starts at -1 so that the check for 1 proves the header read filled it in.
  int32_t count = -1;
  ASSERT_TRUE(ReadProcessedMeshHeader(in, kProcessedMeshVersionVT, count));
  EXPECT_EQ(count, 1);
  CRenderStrip_VT copy;
  ASSERT_TRUE(copy.Read(in, kStripKindVT));
  EXPECT_EQ(in.Remaining(), 0);
  EXPECT_EQ(copy.ReadBackIndices(), std::vector<uint16_t>(kIndices.begin(), kIndices.begin() + 3));

  // A fresh stream over the same bytes, since the first one has been read to its end.
  CByteStream asVtt(file.data(), static_cast<int>(file.size()));
  EXPECT_FALSE(ReadProcessedMeshHeader(asVtt, kProcessedMeshVersionVTT, count));
  // PutCache makes the stamp current, so the refusal below has to come from the content.
  PutCache(file);
  std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh("art/reeds_wavey", false);
  EXPECT_FALSE(LoadProcessedMesh(*mesh)) << "a VT cache offered to a VTT mesh";
}

TEST_F(ProcessedMesh, AWriteThatFailsIsReportedKeepsTheStripsAndLeavesNoCurrentCache)
{
  struct CCase
  {
    const char* m_sName;
    void (*m_pBlock)();
    void (*m_pUnblock)();
  };
  const CCase cases[] = {
      {"a file where the folder should be", [] { CTestWorkingDir::Put("processed/art", "x"); },
       [] { std::filesystem::remove("processed/art"); }},
      {"a folder where the cache should be", [] { std::filesystem::create_directories(kCache); },
       [] { std::filesystem::remove_all(kCache); }},
      // The superuser writes into read-only folders: the two cases above
      // stand for it there.
      {"a read-only processed folder",
       [] {
         std::filesystem::create_directories("processed/art");
         // Mode 0555 still allows listing and entering the folders but not creating files in them.
         chmod("processed/art", 0555);
         chmod("processed", 0555);
       },
       [] {
         chmod("processed", 0755);
         chmod("processed/art", 0755);
       }},
  };
  for (const CCase& c : cases)
  {
    std::filesystem::remove_all("processed");
    c.m_pBlock();
    // A filled mesh, so the checks below can tell that a failed save does not cost it its strips.
    std::shared_ptr<CRenderStripGroup_VTT> mesh = MakeMesh();
    const bool saved = SaveProcessedMesh(*mesh);
    // Taken right after the save, before the load can add lines of its own.
    const std::string log = LogTail();
    const bool loaded = LoadProcessedMesh(*MakeMesh("art/reeds_wavey", false));
    // Unblocked before any check, because a failing ASSERT leaves the test at once and would
    // otherwise leave the folders read-only.
    c.m_pUnblock();
    if (saved && geteuid() == 0 && std::string(c.m_sName) == "a read-only processed folder")
      continue;
    EXPECT_FALSE(saved) << c.m_sName;
    EXPECT_NE(log.find(std::string("Failed to save '") + kCache + "'"), std::string::npos) << c.m_sName << log;
    EXPECT_FALSE(loaded) << c.m_sName << ": no cache may count as current";
    ASSERT_EQ(mesh->m_lStrips.size(), 3u) << c.m_sName;
    EXPECT_EQ(mesh->m_lStrips[0].m_VertexBuffer.m_iCount, 4) << c.m_sName << ": the built strips still draw";

    // Writable again: the next save makes the cache.
    EXPECT_TRUE(SaveProcessedMesh(*mesh)) << c.m_sName;
    EXPECT_TRUE(LoadProcessedMesh(*MakeMesh("art/reeds_wavey", false))) << c.m_sName;
  }
}

TEST_F(ProcessedMesh, NamesTooLongForThePathAreRefusedNotCut)
{
  // Cut to 255 characters, "<image>_wavey" and "<image>_anchored" of one
  // long image name would share a cache.
  const std::string image = "art/" + std::string(250, 'r');
  std::shared_ptr<CRenderStripGroup_VTT> wavey = MakeMesh(image + "_wavey");
  // An empty path is how a name that is too long is reported; saving and loading then both fail,
  // and the load leaves the strips alone.
  EXPECT_EQ(ProcessedMeshPath(*wavey), "");
  EXPECT_FALSE(SaveProcessedMesh(*wavey));
  EXPECT_FALSE(LoadProcessedMesh(*wavey));
  EXPECT_EQ(wavey->m_lStrips.size(), 3u);
  EXPECT_FALSE(std::filesystem::exists("processed/art"));
}
