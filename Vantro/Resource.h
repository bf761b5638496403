#pragma once
// Resources: assets loaded by name, owned by shared pointers and registered
// with the resource handler (Extras/ResourceHandler.h). Each records the
// source files its content came from, so the handler can reload it when one
// changes, and loaders keep processed copies under processed/ beside a
// fingerprint file ".fp" that tells whether the copy is still current.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

class CByteArray;
class CResourceHandler;

// Load states of a resource.
enum EResourceLoadState : int32_t
{
  kResourceNew = 0,
  kResourceQueued = 1,
  kResourceLoading = 2,
  kResourceLoaded = 3,
  kResourceFailed = 4,
};

// The process-wide fingerprint switch: checks are on only while the source
// data tree is present. While it is off every processed file counts as
// current, so a data set shipped without its sources loads its processed files.
void SetFingerprintChecks(bool on);
bool AreFingerprintChecksOn();

// The modification time of a program path in whole seconds, and in
// nanoseconds the rest that the file system keeps; 0 when the file does not
// exist.
int64_t GetFileModifiedTime(const char* path, int32_t* nanoseconds = nullptr);

// The source files of one resource, with the times they had when read.
class CResourceDeps
{
public:
  struct CEntry
  {
    int64_t m_iModifiedTime = 0;
    std::string m_sPath;
    int32_t m_iModifiedNanoseconds = 0; // within that second
  };

  // Appends the path with its current time unless it is listed already; a
  // listed path keeps its time. A null path counts as empty.
  void Add(const char* path);
  // Whether the processed file was made from the listed sources as they are now.
  bool CheckFingerprint(const char* processedPath) const;
  // Records the listed times for the processed file: its ".fp", or for a
  // single source with hash 0 the processed file's own modification time.
  void WriteFingerprint(const char* processedPath) const;

  // One source and no hash: no ".fp", the processed file carries the time.
  bool IsSingleSource() const { return m_lEntries.size() == 1 && m_uHash == 0; }
  // The ".fp" content for the list, little-endian: the hash, each time as
  // seconds and nanoseconds, then a closing tag.
  std::vector<uint8_t> FingerprintBytes() const;
  // Whether a ".fp" content matches the list exactly; any other length, hash
  // or time is stale.
  bool MatchesFingerprint(const uint8_t* bytes, size_t size) const;

  std::vector<CEntry> m_lEntries;
  // Supplied by the resource's creator; must match at the check.
  uint32_t m_uHash = 0;
  // Never hot-reloaded (levels).
  uint8_t m_bNoReload = 0;
};

// The base of every resource. The handler holds resources weakly; the last
// shared owner's release destroys it, on whichever thread that happens.
class CResourceBase : public std::enable_shared_from_this<CResourceBase>
{
public:
  CResourceBase() = default;
  CResourceBase(const CResourceBase&) = delete;
  CResourceBase& operator=(const CResourceBase&) = delete;
  // Leaves the owner's list first.
  virtual ~CResourceBase();
  // Produces the content; runs on whichever thread loads the resource. The
  // base does nothing and answers true.
  virtual bool Load();
  // After a successful hot reload.
  virtual void OnReloaded() {}

  // Sets the load states around Load on the calling thread; true when loaded.
  bool LoadNow();
  // Blocks until loaded or failed (the main thread keeps its window alive
  // meanwhile); true when loaded. Gives up when the program is ending on a
  // fatal error.
  bool WaitUntilLoaded();
  // Reads a data file through its processed copy under processed/, making
  // the copy when it is missing or stale. In text mode the content ends with
  // a zero byte. False only when neither can be read.
  bool LoadProcessedFile(const char* dataPath, CByteArray& out, bool text);

  int32_t GetLoadState() const { return m_iLoadState.load(); }
  // Whether the calling thread is inside this resource's LoadNow.
  bool IsLoadingOnThisThread() const;
  int32_t GetPriority() const { return m_iPriority.load(); }
  void SetPriority(int32_t priority) { m_iPriority.store(priority); }

  CResourceHandler* m_pOwner = nullptr;
  int32_t m_iType = -1;
  // Compared byte for byte.
  std::string m_sName;
  // Part of the identity; the kind gives the bits their meaning.
  uint32_t m_uLoadFlags = 0;
  std::atomic<int32_t> m_iLoadState{kResourceNew};
  // Lower values load first; the creator may change it while queued.
  std::atomic<int32_t> m_iPriority{0};
  CResourceDeps m_Deps;

private:
  // The thread inside LoadNow, so that only it gets an unfinished resource
  // from a lookup.
  std::atomic<std::thread::id> m_LoadingThread{};
};
